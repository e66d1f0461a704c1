// The turbid observation view of an OptiX scene record: which resident
// fields a thermal launch sees, merged once and kept while nothing changes.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <cstring>

#include "common/turbid/turbid_field_device_records.h"
#include "tests/cpp/optix/scene/optix_scene_test.h"
#include "tests/cpp/optix/turbid/optix_turbid_scene.h"

namespace {

using namespace tarn;
using backend::TurbidFieldResidentBuffers;
using test::OptixTurbidScene;

constexpr uint64_t kSecondDomain = 4;

class OptixTurbidObservation : public test::OptixSceneTest {
protected:
    // Domains 3 (instances 0, 1) and 4 (instances 2, 3), two owners each,
    // over four instances.
    void SetUp() override {
        // The base fixture comes first, because the scene is built on its context.
        test::OptixSceneTest::SetUp();
        scene = std::make_unique<OptixTurbidScene>(*context_);
        scene->add_instances(4);
        backend::TurbidDomainStorage store = OptixTurbidScene::domain_store(2, 6, 64);
        // The offset 2 moves this domain's models, boxes and instances past the first domain's:
        // its owners 0 and 1 lie in the boxes starting at x = 2 and 3 and show instances 2 and 3.
        OptixTurbidScene::add_domain(store, kSecondDomain, 44, 2, 6, 64, 2);
        scene->s.commit_turbid_domains(std::move(store), {test::kFieldDomain, kSecondDomain});
    }
    void TearDown() override {
        // The scene holds device buffers made through the context, so it goes before the base
        // fixture tears that down.
        scene.reset();
        test::OptixSceneTest::TearDown();
    }
    // The field must be resident, since neither the lookup nor the cast is checked. The reference
    // is good only while the scene keeps that field's buffers.
    const optix::OptixTurbidFieldBuffers& mirror(const backend::TurbidFieldToken& token) const {
        return static_cast<const optix::OptixTurbidFieldBuffers&>(*scene->s.turbid_field_buffers(token.field_id)->buffers);
    }
    std::unique_ptr<OptixTurbidScene> scene;
};

void expect_refused(optix::SceneManager& s, const std::string& message) {
    try {
        // Asking for the scene record is what resolves the observation view, so a refusal surfaces
        // here and not when the fields or the mode are set.
        s.get_scene_data();
        ADD_FAILURE() << "the record was built";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), message);
    }
}

TEST_F(OptixTurbidObservation, OneFieldIsSeenThroughItsOwnBuffersAndOnlyInItsMode) {
    const backend::TurbidFieldToken token = scene->commit_thermal_source(test::kFieldDomain, {8000, 10000});
    EXPECT_EQ(scene->s.get_scene_data().observation.cells, 0u);  // reflective

    // The wavelengths are those of the committed field; the mode decides which kind of field the
    // record looks for.
    scene->s.set_thermal_mode(true, {8000, 10000});
    const optix::TurbidObservationView view = scene->s.get_scene_data().observation;
    // The view holds the field's own device addresses. Together with the merge count of 0 below,
    // this shows that a single field is passed through without copying.
    EXPECT_EQ(view.cells, mirror(token).address(TurbidFieldResidentBuffers::kCells));
    EXPECT_EQ(view.front_sources, mirror(token).address(TurbidFieldResidentBuffers::kSourceFront));
    EXPECT_EQ(view.band_count, 2u);
    // The map has an entry for each of the scene's four instances, although this domain's parts
    // show only instances 0 and 1.
    EXPECT_EQ(view.instance_map_length, 4u);
    EXPECT_EQ(scene->s.turbid_observation_merge_count(), 0u);

    // The front spectra on the device are the host's.
    const optix::TurbidFieldSpectraDiagnostics spectra = scene->s.diagnostic_turbid_field_spectra(token);
    // The host field is the reference: the spectra read back from the device must equal it
    // exactly, without a tolerance.
    const backend::OwnedTurbidField& field = scene->t().fields.resolve(token, scene->t().domains, scene->t().states);
    EXPECT_EQ(spectra.front, field.spectral_source_front);
    EXPECT_EQ(spectra.back, field.spectral_source_back);

    // The thermal field is still resident, but it must not stand in for a fluorescence field.
    scene->s.set_sif_only_mode(true);
    EXPECT_EQ(scene->s.get_scene_data().observation.cells, 0u);  // no SIF field
}

TEST_F(OptixTurbidObservation, TwoFieldsMergeOnceUntilTheInstancesChange) {
    const backend::TurbidFieldToken a = scene->commit_thermal_source(test::kFieldDomain, {8000, 10000});
    const backend::TurbidFieldToken b = scene->commit_thermal_source(kSecondDomain, {8000, 10000});
    scene->s.set_thermal_mode(true, {8000, 10000});
    const optix::TurbidObservationView first = scene->s.get_scene_data().observation;
    // Taken after the first record has merged the fields, so any copy made for the second record
    // would raise it.
    const uint64_t copies = cuda::emulation::counters().copies_on_device;
    const optix::TurbidObservationView second = scene->s.get_scene_data().observation;
    EXPECT_EQ(scene->s.turbid_observation_merge_count(), 1u);
    EXPECT_EQ(cuda::emulation::counters().copies_on_device, copies);
    EXPECT_EQ(second.cells, first.cells);
    // The first field's cell count is also the offset at which the second field's cells begin in
    // the merged arrays.
    const uint32_t cells_a = scene->s.turbid_field_buffers(a.field_id)->cell_count;
    EXPECT_EQ(first.cell_count, cells_a + scene->s.turbid_field_buffers(b.field_id)->cell_count);
    EXPECT_EQ(first.owner_count, 4u);
    // Owners of the second field are shifted by the first field's two, so its owners 0 and 1
    // become 2 and 3 in the merged view.
    EXPECT_EQ(OptixSceneTest::download<int32_t>(first.instance_map, 4), (std::vector<int32_t>{0, 1, 2, 3}));
    // The second field's bins follow the first's.
    const auto merged = OptixSceneTest::download<backend::TurbidFieldDeviceBin>(first.bins, 32 * first.cell_count);
    const auto own = OptixSceneTest::download<backend::TurbidFieldDeviceBin>(
        mirror(b).address(TurbidFieldResidentBuffers::kBins), 32);
    EXPECT_EQ(std::memcmp(&merged[32 * cells_a], own.data(), 32 * sizeof(backend::TurbidFieldDeviceBin)), 0);

    // A map made over four instances is not the map of five.
    scene->add_instances(1);
    expect_refused(scene->s, "Passive Turbid observation field is not resident. No fallback was performed.");
}

// The instance map is the CPU's choice: instance 1 shows a part of both
// domains and is served by its first part's (domain 3, owner 1); instance
// 3 shows none.
TEST_F(OptixTurbidObservation, AnInstanceOfTwoDomainsIsServedByItsFirstPart) {
    backend::TurbidDomainStorage store = OptixTurbidScene::domain_store(2, 6, 64);
    // Only the instances move here: the parts now show instances 1 and 2, while the models and
    // boxes keep the offset 2. Instance 1 is thereby shared with owner 1 of domain 3.
    OptixTurbidScene::add_domain(store, kSecondDomain, 44, 2, 6, 64, 2, {}, 1);
    // This replaces the domains from SetUp, and must come before the fields, which are built on
    // the resident domains.
    scene->s.commit_turbid_domains(std::move(store), {test::kFieldDomain, kSecondDomain});
    const backend::TurbidFieldToken a = scene->commit_thermal_source(test::kFieldDomain, {8000, 10000});
    const backend::TurbidFieldToken b = scene->commit_thermal_source(kSecondDomain, {8000, 10000});
    scene->s.set_thermal_mode(true, {8000, 10000});
    const optix::TurbidObservationView view = scene->s.get_scene_data().observation;
    // Instances 0 and 1 go to owners 0 and 1 of domain 3. Instance 2 goes to owner 1 of domain 4,
    // which is 2 + 1 = 3 after the merge. Instance 3 has no part and gets -1.
    EXPECT_EQ(OptixSceneTest::download<int32_t>(view.instance_map, 4), (std::vector<int32_t>{0, 1, 3, -1}));
    // Each field's resident map holds its own share of that choice.
    EXPECT_EQ(OptixSceneTest::download<int32_t>(mirror(a).address(TurbidFieldResidentBuffers::kOwnerMap), 4),
              (std::vector<int32_t>{0, 1, -1, -1}));
    // A field's own map counts owners from 0 within its domain, so instance 2 reads 1 here and 3
    // in the merged map. Instance 1 is -1 because domain 3 already serves it; owner 0 of domain 4
    // therefore appears in neither map.
    EXPECT_EQ(OptixSceneTest::download<int32_t>(mirror(b).address(TurbidFieldResidentBuffers::kOwnerMap), 4),
              (std::vector<int32_t>{-1, -1, 1, -1}));
}

// Fields that cannot share one view: other band counts.
TEST(OptixTurbidObservationMerge, FieldsThatDoNotFitTogetherAreRefused) {
    const struct {
        // One band against the two of the first field is what makes the pair impossible to merge.
        std::vector<float> second_bands;
        int32_t second_instances;
        const char* message;
    } rows[] = {
        {{9000}, 2, "Resident Turbid observation domains have mismatched spectral bands. No fallback was performed."},
    };
    for (const auto& row : rows) {
        // Each row starts from a reset emulated device, so the count of live allocations at its
        // end covers this row alone.
        cuda::emulation::reset();
        test::OptixTestLibraryControls library;
        ASSERT_TRUE(library.load());
        {
            // The inner block ends the scene first and then the context, both before the
            // allocations are counted and the library is unloaded.
            OptiXContext context(0, "");
            OptixTurbidScene scene(context);
            scene.add_instances(4);
            backend::TurbidDomainStorage store = OptixTurbidScene::domain_store(2, 6, 64);
            OptixTurbidScene::add_domain(store, kSecondDomain, 44, 2, 6, 64, 2, {}, row.second_instances);
            scene.s.commit_turbid_domains(std::move(store), {test::kFieldDomain, kSecondDomain});
            scene.commit_thermal_source(test::kFieldDomain, {8000, 10000});
            scene.commit_thermal_source(kSecondDomain, row.second_bands);
            // The mode matches the first field's wavelengths, so the refusal comes from the second
            // field's differing bands.
            scene.s.set_thermal_mode(true, {8000, 10000});
            expect_refused(scene.s, row.message);
            // A refused pair must not be counted as a merge.
            EXPECT_EQ(scene.s.turbid_observation_merge_count(), 0u);
        }
        // Nothing may stay allocated after a refusal, including whatever was set up before the
        // mismatch was found.
        EXPECT_EQ(cuda::emulation::live_allocations(), 0u) << row.message;
        library.unload();
    }
    cuda::emulation::reset();
}

}  // namespace
