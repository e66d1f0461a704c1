// The microwave drivers with recorded launches: the records the device
// reads, the random streams kept across calls of one shape, and the
// refusals before any buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "optix/simulator/microwave_params.h"
#include "tests/cpp/optix/simulator/driver_fixture.h"

namespace {

using namespace tarn;
using optix::MicrowaveLaunchParams;
using optix::MwMaterialRecord;
using optix::PcgState;

// What one launch saw, copied while it runs. The copies matter for the streams, which the probe
// itself may advance in place right afterwards.
struct MicrowaveLaunch {
    MicrowaveLaunchParams params;
    std::vector<MwMaterialRecord> materials;
    std::vector<PcgState> rngs;  // of pixels 0 to 2
};

struct MicrowaveProbe {
    std::vector<MicrowaveLaunch> launches;
    // Runs once per launch index. Index (0, 0) stores the snapshot, and every index, that one
    // included, then advances its own pixel's stream. The snapshot has to come first: with
    // in-place streams, later indices would already have changed pixels 1 and 2.
    static void run(const TarnTestOptixLaunch* at, void* user) {
        auto* probe = static_cast<MicrowaveProbe*>(user);
        // On a size mismatch ASSERT_EQ returns from this function, so the cast below never reads a
        // block of another layout.
        ASSERT_EQ(at->params_size, sizeof(MicrowaveLaunchParams));
        const auto& p = *reinterpret_cast<const MicrowaveLaunchParams*>(at->params);
        auto* rngs = reinterpret_cast<PcgState*>(p.rngs);
        if (at->index[0] == 0 && at->index[1] == 0) {
            // Copies three streams, so the launch must have at least three pixels; the scenes here
            // have six.
            MicrowaveLaunch l{p, {}, {rngs, rngs + 3}};
            const auto* m = reinterpret_cast<const MwMaterialRecord*>(p.materials);
            if (m != nullptr) l.materials.assign(m, m + p.material_count);
            probe->launches.push_back(l);
        }
        // A device program leaves every pixel's stream advanced for the next call.
        const std::size_t pixel = at->index[1] * p.width + at->index[0];
        // The advanced streams go to the separate output buffer when the launch has one, and
        // otherwise overwrite the input.
        auto* next = reinterpret_cast<PcgState*>(p.next_rngs != 0 ? p.next_rngs : p.rngs);
        next[pixel] = rngs[pixel];
        // A step of exactly 1 is easy to recognise: the next call of the same shape must start
        // from the seed state plus 1.
        next[pixel].state += 1;
    }
};

class MicrowaveDriver : public test::DriverTest {
protected:
    // A valid request with one material of each kind used here; tests change single fields of it.
    // Anything not set keeps its default, such as the channel count and the frequency.
    optix::MicrowaveParams params() {
        optix::MicrowaveParams p;
        optix::MwMaterialInput soil;
        soil.type = 1;
        for (int k = 0; k < 12; ++k) soil.values[k] = 1.0f + static_cast<float>(k);
        // These three values are ones the driver converts: 2.9 is cut to the integer model 2,
        // while 0 and -1 are replaced by 0.008 and 0.04.
        soil.values[9] = 2.9f;
        soil.values[10] = 0.0f;
        soil.values[11] = -1.0f;
        optix::MwMaterialInput vegetation;
        vegetation.type = 2;
        vegetation.dims[0] = 1, vegetation.dims[1] = 2, vegetation.dims[2] = 3;
        // Dimensions 1 x 2 x 3 call for 6 matrices of 16 values, 96 floats in all.
        vegetation.mueller.assign(6 * 16, 0.5f);
        vegetation.cos_theta.assign(2, 0.25f);
        vegetation.dphi.assign(6, 0.75f);
        // Given on purpose although this material is not a trunk, to show that the table is left
        // out of the record.
        vegetation.specular.assign(16, 1.0f);
        vegetation.specular_count = 1;
        p.materials = {soil, vegetation};
        // One entry per scene material, each an index into the materials above or -1.
        p.material_map = {0, 1};
        return p;
    }
    // Adds a second material and builds the scene again, so that the two-entry map covers the
    // scene exactly.
    void build_two_materials() {
        build_scene(3, 2, 1);
        scene_->add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
        scene_->build();
    }
    std::string error_of(const optix::MicrowaveParams& p, bool active = false) {
        try {
            active ? simulator().simulate_active_microwave(*scene_, p) : simulator().simulate_microwave(*scene_, p);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(MicrowaveDriver, RecordsReachTheDeviceAsTheProgramsReadThem) {
    build_two_materials();
    MicrowaveProbe probe;
    library_.register_program("__raygen__passive_mw", &MicrowaveProbe::run, &probe);
    registered_.push_back("__raygen__passive_mw");
    const std::vector<float> film = simulator().simulate_microwave(*scene_, params());
    // Two channels for each of the 3 x 2 pixels, 12 floats.
    EXPECT_EQ(film.size(), 3u * 2u * 2u);
    ASSERT_EQ(probe.launches.size(), 1u);
    const MicrowaveLaunch& l = probe.launches[0];
    EXPECT_EQ(l.params.width, 3);
    EXPECT_EQ(l.params.pixels, 6);
    EXPECT_EQ(l.params.channels, 2);
    // Speed of light over the default frequency of 1.4 GHz, about 0.214 m.
    EXPECT_FLOAT_EQ(l.params.wavelength, 2.998e8f / 1.4e9f);
    EXPECT_EQ(l.params.atm_tau, 0.01f);
    EXPECT_EQ(l.params.traversable, scene_->get_scene_data().traversable);
    EXPECT_EQ(l.params.material_map_count, 2) << "the programs bound the map by its own length";
    ASSERT_EQ(l.materials.size(), 2u);
    // Read by byte offset, because the device layout itself is under test. Entry k of the input
    // values lies at 4 * (k + 2): values[8], which is 9, at byte 40, and values[9] to values[11]
    // at 44, 48 and 52.
    const auto* soil = reinterpret_cast<const unsigned char*>(&l.materials[0]);
    float v9 = 0, v11 = 0, v12 = 0;
    int32_t model = 0;
    std::memcpy(&v9, soil + 40, 4);
    std::memcpy(&model, soil + 44, 4);
    std::memcpy(&v11, soil + 48, 4);
    std::memcpy(&v12, soil + 52, 4);
    EXPECT_EQ(v9, 9.0f);
    EXPECT_EQ(model, 2);
    EXPECT_EQ(v11, 0.008f);
    EXPECT_EQ(v12, 0.04f);
    const MwMaterialRecord& vegetation = l.materials[1];
    EXPECT_NE(vegetation.slot40, 0u);
    EXPECT_EQ(vegetation.c, 3);
    EXPECT_EQ(vegetation.specular, 0u) << "only trunks carry a specular table";
    // Pixels 0 to 2 seeded the PCG32 way.
    const PcgState expected[] = {{16049105191309204005ULL, 15}, {13005801711078029006ULL, 41},
                                 {9962498230846854007ULL, 67}};
    // The increment selects a PCG stream and has to be odd; a different one per pixel keeps the
    // pixels on separate sequences.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(l.rngs[i].state, expected[i].state) << i;
        EXPECT_EQ(l.rngs[i].increment, expected[i].increment) << i;
    }
    // The same shape continues the streams; another channel count reseeds.
    simulator().simulate_microwave(*scene_, params());
    // The probe's step of 1 is still there, so the second call went on from the stored streams
    // instead of seeding again.
    EXPECT_EQ(probe.launches[1].rngs[0].state, expected[0].state + 1);
    optix::MicrowaveParams four = params();
    four.n_channels = 4;
    simulator().simulate_microwave(*scene_, four);
    // Pixel 0 is back at its first seed, although two earlier launches had advanced it.
    EXPECT_EQ(probe.launches[2].rngs[0].state, expected[0].state);
}

TEST_F(MicrowaveDriver, MendedInputs) {
    build_two_materials();
    MicrowaveProbe probe;
    library_.register_program("__raygen__passive_mw", &MicrowaveProbe::run, &probe);
    registered_.push_back("__raygen__passive_mw");
    optix::MicrowaveParams no_atmosphere = params();
    no_atmosphere.include_atmosphere = false;
    simulator().simulate_microwave(*scene_, no_atmosphere);
    simulator().simulate_microwave(*scene_, params());
    optix::MicrowaveParams map_less = params();
    // This call follows one that did launch a map, so a map pointer kept from that call would show
    // up in the third launch.
    map_less.material_map.clear();
    simulator().simulate_microwave(*scene_, map_less);
    ASSERT_EQ(probe.launches.size(), 3u);
    EXPECT_EQ(probe.launches[0].params.atm_tau, 0.0f);
    EXPECT_NE(probe.launches[1].params.material_map, 0u);
    EXPECT_EQ(probe.launches[2].params.material_map, 0u) << "a map-less call launches no map";

    struct Row {
        const char* name;
        std::function<void(optix::MicrowaveParams&)> change;
        // Chooses the driver, as the two accept different channel counts: 2 is valid for the
        // passive one and refused by the active one.
        bool active;
        std::string message;
    };
    const Row rows[] = {
        {"passive 3 channels", [](optix::MicrowaveParams& p) { p.n_channels = 3; }, false,
         "n_channels must be 1, 2 or 4"},
        {"active 2 channels", [](optix::MicrowaveParams& p) { p.n_channels = 2; }, true, "n_channels must be 1 or 4"},
        {"short Mueller table", [](optix::MicrowaveParams& p) { p.materials[1].mueller.resize(16); }, false,
         "microwave lookup table is smaller than its dimensions"},
        {"short dphi table", [](optix::MicrowaveParams& p) { p.materials[1].dphi.resize(5); }, false,
         "microwave lookup table is smaller than its dimensions"},
        {"short map", [](optix::MicrowaveParams& p) { p.material_map = {0}; }, false,
         "material_map must cover every scene material"},
        {"map past the materials", [](optix::MicrowaveParams& p) { p.material_map = {0, 2}; }, false,
         "material_map entries must be -1 or a microwave material index"},
        {"map below -1", [](optix::MicrowaveParams& p) { p.material_map = {-2, 0}; }, false,
         "material_map entries must be -1 or a microwave material index"},
    };
    for (const Row& row : rows) {
        // Starts from valid parameters each time, so that the row's edit is the only fault. With
        // two materials the valid map entries are -1, 0 and 1, which makes 2 and -2 the nearest
        // values outside.
        optix::MicrowaveParams p = params();
        row.change(p);
        const uint64_t before = cuda::emulation::counters().allocations;
        EXPECT_EQ(error_of(p, row.active), row.message) << row.name;
        // An unchanged count shows that the refusal came before any device allocation.
        EXPECT_EQ(cuda::emulation::counters().allocations, before) << row.name;
    }
}

}  // namespace
