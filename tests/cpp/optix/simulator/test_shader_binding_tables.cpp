// Shader binding tables read back from emulated device memory: record
// order, headers, per-mesh data and strides of each family, and a failed
// build that the next build repairs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/cpp/optix/simulator/simulator_fixture.h"

namespace {

using tarn::optix::HitGroupBytes;
using tarn::optix::HitGroupDataList;
using tarn::optix::PipelineVariant;
namespace emulation = tarn::cuda::emulation;

// Byte b of mesh k is 16 * k + b + 1, so each mesh has its own pattern and, for the few meshes
// used here, no byte is zero. Byte 0 of mesh 2 is 33 and its byte 39 is 72. A record that was
// skipped, swapped or left zeroed therefore fails the comparison.
std::vector<HitGroupBytes> meshes(std::size_t count) {
    std::vector<HitGroupBytes> data(count);
    for (std::size_t k = 0; k < count; ++k) {
        for (std::size_t b = 0; b < sizeof(data[k].bytes); ++b) data[k].bytes[b] = static_cast<unsigned char>(16 * k + b + 1);
    }
    return data;
}

// The list holds a pointer into the vector, not a copy, so the vector must stay alive and keep its
// size while a build reads the list.
HitGroupDataList list(const std::vector<HitGroupBytes>& data) { return {data.data(), data.size()}; }

// The record bytes at a device address (host memory on the emulated device).
const unsigned char* record(CUdeviceptr base, std::size_t index, std::size_t stride) {
    return reinterpret_cast<const unsigned char*>(base) + index * stride;
}

// Checks the half-open range [from, to); an empty range counts as zero.
bool zero(const unsigned char* bytes, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

class ShaderBindingTables : public tarn::test::SimulatorTest {
protected:
    std::string header(CUdeviceptr base, std::size_t index, std::size_t stride) {
        const std::string text = library_.describe_header(record(base, index, stride));
        // Only the text up to the first colon is dropped, so a second entry keeps its own prefix,
        // as in "m1:__anyhit__medium_boundary". Text without a colon comes back whole, because
        // npos + 1 wraps to 0.
        return text.substr(text.find(':') + 1);  // the first entry's name
    }
};

TEST_F(ShaderBindingTables, OpticalRecordsPairPerMeshAfterTheTwoMisses) {
    // With every switch off only variant 0 gets a pipeline, which the loop over the variants at
    // the end relies on.
    simulator().ensure_backward_pipeline(false, false, false, false, false);
    const std::vector<HitGroupBytes> data = meshes(3);
    simulator().build_sbt(list(data));
    const OptixShaderBindingTable& t = simulator().optical_template();
    // The template carries the records the variants share; ray generation is filled in per
    // variant, so it stays 0 here.
    EXPECT_EQ(t.raygenRecord, 0u);
    ASSERT_EQ(t.hitgroupRecordCount, 6u);
    // A 32-byte header and 40 bytes of mesh data make 72, rounded up to OptiX's 16-byte record
    // alignment: 80.
    EXPECT_EQ(t.hitgroupRecordStrideInBytes, 80u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const unsigned char* r = record(t.hitgroupRecordBase, i, 80);
        // Even records serve radiance rays and odd ones shadow rays, so record 5 is the shadow
        // record of mesh 5 / 2 = 2. Trace calls depend on this interleaving through their record
        // offset and stride.
        EXPECT_EQ(header(t.hitgroupRecordBase, i, 80), i % 2 == 0 ? "__closesthit__radiance m1:__anyhit__medium_boundary"
                                                                  : "__closesthit__shadow");
        // Both records of a pair carry the same mesh data, right behind the header.
        EXPECT_EQ(std::memcmp(r + 32, data[i / 2].bytes, 40), 0);
        // The 8 bytes of alignment padding must be written as zeros, not left over from the
        // allocation.
        EXPECT_TRUE(zero(r, 72, 80));
    }
    ASSERT_EQ(t.missRecordCount, 2u);
    EXPECT_EQ(t.missRecordStrideInBytes, 48u);
    EXPECT_EQ(header(t.missRecordBase, 0, 48), "__miss__radiance");
    EXPECT_EQ(header(t.missRecordBase, 1, 48), "__miss__shadow");
    for (std::size_t v = 0; v < tarn::optix::kBackwardVariantCount; ++v) {
        const OptixShaderBindingTable& b = simulator().table(static_cast<PipelineVariant>(v));
        // Variants point at one shared set of miss and hit group records, so equal addresses are
        // expected and not merely equal contents.
        EXPECT_EQ(b.missRecordBase, t.missRecordBase);
        EXPECT_EQ(b.hitgroupRecordBase, t.hitgroupRecordBase);
        if (v == 0) {
            EXPECT_EQ(header(b.raygenRecord, 0, 48), "__raygen__backward");
            // The ray generation record has no payload: its 16 bytes after the header stay zero.
            EXPECT_TRUE(zero(record(b.raygenRecord, 0, 48), 32, 48));
        } else {
            EXPECT_EQ(b.raygenRecord, 0u) << "variant " << v << " was never created";
        }
    }
}

TEST_F(ShaderBindingTables, FamiliesWithoutMeshesKeepOnePairOfZeroRecords) {
    simulator().init_mw_active_pipeline();
    simulator().init_eb_mb_pipeline();
    simulator().build_sbt({});
    // The optical family accepts an empty list with no hit group records at all, unlike the three
    // families checked below, which keep one radiance and shadow pair.
    EXPECT_EQ(simulator().optical_template().hitgroupRecordCount, 0u);
    simulator().build_sbt_mw({});
    simulator().build_sbt_eb_mb({});
    for (PipelineVariant v : {PipelineVariant::passive_microwave, PipelineVariant::energy_balance,
                              PipelineVariant::energy_balance_multiband}) {
        const OptixShaderBindingTable& t = simulator().table(v);
        ASSERT_EQ(t.hitgroupRecordCount, 2u);
        EXPECT_EQ(t.missRecordCount, 1u);
        // Only the data behind the header is compared with zero; the first 32 bytes belong to the
        // packed header.
        for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(zero(record(t.hitgroupRecordBase, i, 80), 32, 80));
    }
    EXPECT_EQ(header(simulator().table(PipelineVariant::energy_balance_multiband).raygenRecord, 0, 48),
              "__raygen__eb_rrt_multiband");
    const unsigned char* miss = record(simulator().table(PipelineVariant::passive_microwave).missRecordBase, 0, 48);
    float background[3];
    // The payload of the miss record is three floats at bytes 32 to 43, copied out with memcpy so
    // that no float is read through a byte pointer. Bytes 44 to 47 are padding up to the stride of
    // 48.
    std::memcpy(background, miss + 32, sizeof(background));
    EXPECT_EQ(background[0], 2.725f);
    EXPECT_EQ(background[1], 2.725f);
    EXPECT_EQ(background[2], 2.725f);
    EXPECT_TRUE(zero(miss, 44, 48));

    // The active table follows the current mesh count and the passive records.
    const std::vector<HitGroupBytes> data = meshes(4);
    simulator().build_sbt_mw_active(list(data));
    // This must stay a reference: the last check reads the same table again after the passive
    // family has been rebuilt, and a copy would still show the old address.
    const OptixShaderBindingTable& active = simulator().table(PipelineVariant::active_microwave);
    // Four meshes give 4 * 2 = 8 records, although the passive family was last built with none.
    EXPECT_EQ(active.hitgroupRecordCount, 8u);
    EXPECT_EQ(active.missRecordBase, simulator().table(PipelineVariant::passive_microwave).missRecordBase);
    // Rebuilding the passive family replaces its records, and the active table has to move to the
    // new address with it.
    simulator().build_sbt_mw(list(data));
    EXPECT_EQ(active.hitgroupRecordBase, simulator().table(PipelineVariant::passive_microwave).hitgroupRecordBase);
}

// A header OptiX does not pack is named by its record's step, and the
// failed family's table points at no record a launch would run.
TEST_F(ShaderBindingTables, AnUnpackedHeaderIsNamedAndLeavesNoRecordToLaunch) {
    simulator().ensure_backward_pipeline(false, false, false, false, false);
    simulator().init_mw_active_pipeline();
    const std::vector<HitGroupBytes> data = meshes(2);
    // Both families are built successfully first, so their tables hold real addresses. The zeros
    // expected after the failure then show that the old addresses were cleared.
    simulator().build_sbt(list(data));
    simulator().build_sbt_mw(list(data));
    // Set once before the loop, so the failure has to hold for both families.
    library_.fail("optixSbtRecordPackHeader", OPTIX_ERROR_INVALID_VALUE);
    const struct {
        void (tarn::optix::Simulator::*build)(const HitGroupDataList&);
        PipelineVariant variant;
        // The text joins the step's name and the numeric OptiX result, 7001 for
        // OPTIX_ERROR_INVALID_VALUE. The ray generation step is the one named, so it is the first
        // to fail in each build.
        const char* message;
    } families[] = {
        {&tarn::optix::Simulator::build_sbt, PipelineVariant::backward_passive_sampled, "OptiX: sbt rg sampled (7001)"},
        {&tarn::optix::Simulator::build_sbt_mw, PipelineVariant::passive_microwave, "OptiX: sbt rg mw (7001)"},
    };
    for (const auto& family : families) {
        SCOPED_TRACE(family.message);
        try {
            (simulator().*family.build)(list(data));
            // A non-fatal failure, so the table checks and the other family still run.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), family.message);
        }
        const OptixShaderBindingTable& t = simulator().table(family.variant);
        EXPECT_EQ(t.raygenRecord, 0u);
        EXPECT_EQ(t.missRecordBase, 0u);
        EXPECT_EQ(t.hitgroupRecordBase, 0u);
    }
}

TEST_F(ShaderBindingTables, AFailedHitGroupUploadIsNamedAndRepairedByTheNextBuild) {
    simulator().ensure_backward_pipeline(false, false, false, false, false);
    const std::vector<HitGroupBytes> data = meshes(3);
    // Allocations of a build: ray generation, miss, hit groups.
    emulation::fail_allocation(3);
    try {
        simulator().build_sbt(list(data));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("CUDA: sbt hg - ") + tarn::cuda::error_string(emulation::kMemoryAllocation));
    }
    // Two of the three allocations had succeeded by then, yet neither the template nor the
    // variant's table may show an address from the unfinished build.
    EXPECT_EQ(simulator().optical_template().hitgroupRecordBase, 0u);
    EXPECT_EQ(simulator().table(PipelineVariant::backward_passive_sampled).missRecordBase, 0u);
    // The same call with the same data must build everything again, with no separate reset of the
    // simulator in between.
    simulator().build_sbt(list(data));
    const OptixShaderBindingTable& t = simulator().table(PipelineVariant::backward_passive_sampled);
    ASSERT_EQ(t.hitgroupRecordCount, 6u);
    // Record 5 is the last one, the shadow record of mesh 2, so a match here shows that the upload
    // reached the end: 5 * 80 + 32 = byte 432 onwards.
    EXPECT_EQ(std::memcmp(record(t.hitgroupRecordBase, 5, 80) + 32, data[2].bytes, 40), 0);
}

}  // namespace
