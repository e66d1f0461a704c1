/*
 * Checks how per-primitive and per-instance state arrays enter an EmbreeSceneManager, what they do
 * to its descriptor table, and when they stop being used. The tests start from make_scene, whose
 * six primitives and three instances fix the array lengths used below. Each then publishes arrays
 * and reads the outcome back through primitive_state(), field_descriptors() or closure_view().
 * Publications come after build(), since the descriptor base they are measured against is read
 * from the built scene.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "embree/embree_scene_manager.h"
#include "../scene_test_fixtures.h"

namespace {

using namespace tarn;
using tarn::embree::EmbreeSceneManager;

// Two materials compiled into three descriptors, then 3 instances x 2 triangles.
void make_scene(EmbreeSceneManager& s) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.3f});
    s.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, kNoSurfaceModelId);
    const int32_t m = test::add_square_mesh(s, 0.0f, 1.0f, 0);
    // Places the squares at x = 0, 3 and 6; each is 2 wide, so they do not overlap.
    for (int i = 0; i < 3; ++i) s.add_instance(m, static_cast<float>(3 * i), 0, 0, 1);
    s.build();
}

TEST(PrimitiveState, PublicationsRebindDescriptorsAfterTheMaterialBase) {
    EmbreeSceneManager s;
    make_scene(s);
    // Read before any publication, so the later sizes can be given as base plus the state
    // descriptors.
    const auto base = s.descriptor_base();
    ASSERT_EQ(base, 3u);
    EXPECT_FALSE(s.has_process_state_fields());
    s.set_primitive_temperatures(std::vector<float>(6, 300.0f));
    // The second publication replaces the first: the revision goes to 2, yet only one descriptor
    // is added, so the table holds 3 + 1 = 4.
    s.set_primitive_temperatures(std::vector<float>(6, 301.0f));
    EXPECT_EQ(s.primitive_state().process_state_revision, 2u);
    ASSERT_EQ(s.field_descriptors().size(), base + 1);
    // A binding is an index into the descriptor table, so the first state descriptor sits at index
    // 3, right after the material ones.
    EXPECT_EQ(s.process_state_bindings()[0], static_cast<int32_t>(base));
    EXPECT_TRUE(s.has_process_state_fields());

    // 6 primitives x 2 bands = 12 values. The spectra bring their own band count, here 2 in a
    // scene of 1 band.
    s.set_primitive_sif_spectra(std::vector<float>(12, 0.01f), 2);
    EXPECT_EQ(s.field_descriptors().size(), base + 3);  // temperature, normal face, reverse face
    EXPECT_TRUE(s.primitive_state().sif_sources_preassembled);
    // The 12 values given are stored for both faces, 12 x 2 = 24.
    EXPECT_EQ(s.primitive_state().sif_spectra.size(), 24u);

    // A rebuild recompiles materials and the same state descriptors.
    s.build();
    EXPECT_EQ(s.field_descriptors().size(), base + 3);
    s.clear_primitive_sif_spectra();
    s.clear_primitive_temperatures();
    EXPECT_EQ(s.field_descriptors().size(), base);
    EXPECT_EQ(s.process_state_bindings()[0], -1);
    EXPECT_EQ(s.primitive_state().fluorescence_matrix_set_id, -1);
}

TEST(PrimitiveState, RefusedPublicationsLeaveEverythingAsItWas) {
    EmbreeSceneManager s;
    make_scene(s);
    s.set_primitive_temperatures(std::vector<float>(6, 300.0f));
    const auto descriptors = s.field_descriptors().size();
    std::vector<float> bad(6, 300.0f);
    // The bad value sits mid-array. NaN compares unequal to everything, so the check on
    // temperatures[2] below would fail if it had been copied.
    bad[2] = NAN;
    EXPECT_THROW(s.set_primitive_temperatures(bad), std::invalid_argument);
    EXPECT_THROW(s.set_primitive_fluorescence_state_sided({}, {}, 1, {}, 1, {}, {}, 0), std::invalid_argument);
    // Still 1: refused calls do not count as revisions.
    EXPECT_EQ(s.primitive_state().process_state_revision, 1u);
    EXPECT_EQ(s.primitive_state().temperatures[2], 300.0f);
    EXPECT_EQ(s.field_descriptors().size(), descriptors);

    EmbreeSceneManager empty;  // P = 0: the count passes, the publication refuses, nothing advances
    EXPECT_THROW(empty.set_primitive_temperatures({}), std::invalid_argument);
    EXPECT_EQ(empty.primitive_state().process_state_revision, 0u);
}

TEST(PrimitiveState, ArraysLaidOutForEarlierCountsAreTreatedAsAbsent) {
    EmbreeSceneManager s;
    make_scene(s);
    s.set_primitive_sif_spectra(std::vector<float>(12, 0.01f), 2);
    s.set_primitive_emissivities(std::vector<float>(6, 0.9f));
    // 3 instances x 2 bands, so this length depends on N and not on P.
    s.set_instance_sif_spectra(std::vector<float>(6, 0.1f), 2);
    EXPECT_NE(s.closure_view().primitive_sif_spectra, nullptr);
    EXPECT_NE(s.primitive_state().current_instance_sif_spectra(s.num_instances()), nullptr);
    s.add_instance(0, 9, 0, 0, 1);  // P 6 -> 8, N 3 -> 4: the band-major layouts no longer fit
    // In a band-major layout band 1 starts at index P, so reading the old array with P = 8 would
    // start it at 8 instead of 6.
    EXPECT_EQ(s.closure_view().primitive_sif_spectra, nullptr);
    // One value per primitive: the emissivities still hold for the six they were set for.
    EXPECT_EQ(PrimitiveState::published_count(s.primitive_state().emissivities), 6);
    EXPECT_EQ(s.primitive_state().current_instance_sif_spectra(s.num_instances()), nullptr);
}

// The Python setter checks shapes first; native callers meet the lengths.
TEST(PrimitiveState, InstanceSifSourceFieldsOfAnotherLengthAreRefused) {
    EmbreeSceneManager s;
    make_scene(s);
    InstanceSifSourceFields f;  // 2 bands, 3 instances, 1 cell slot, 1 x 2 bins
    f.spatial_spectra.resize(2 * 3);
    f.orientation_spectra.resize(2 * 3 * 2);
    f.joint_spectra.resize(2 * 3 * 2);
    f.direct_joint_spectra.resize(2 * 3 * 2);
    f.bounds_min.assign(9, 0.0f);
    f.bounds_max.assign(9, 1.0f);
    f.grid_dims.assign(9, 1);
    f.spatial_cell_stride = f.orientation_theta_bins = 1;
    f.orientation_phi_bins = 2;
    // The unmodified set must be accepted first, so that each refusal below comes from its one
    // changed length.
    s.set_instance_sif_source_fields(f, 2);
    // Each change moves one array off by a single element: 6 to 5, 12 to 13, 9 to 8.
    void (*const changes[])(InstanceSifSourceFields&) = {
        [](InstanceSifSourceFields& g) { g.spatial_spectra.pop_back(); },
        [](InstanceSifSourceFields& g) { g.direct_joint_spectra.push_back(0.0f); },
        [](InstanceSifSourceFields& g) { g.grid_dims.pop_back(); },
    };
    for (const auto change : changes) {
        // A fresh copy each time keeps the changes from adding up.
        InstanceSifSourceFields g = f;
        change(g);
        try {
            s.set_instance_sif_source_fields(g, 2);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Embree instance SIF source fields: array length mismatch");
        }
    }
    EXPECT_EQ(s.primitive_state().instance_sif_sources.direct_joint_spectra.size(), 12u);  // the first set stays
}

}  // namespace
