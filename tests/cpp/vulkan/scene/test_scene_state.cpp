// Per-primitive and per-instance state of a Vulkan scene: checks before any
// change, the state-field revision, and the modes.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "../lavapipe_device.h"
#include "../scene_fixture.h"
#include "../thrown_message.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using tarn::EmissionMode;
using tarn::InstanceSifSourceFields;
using tarn::vulkan::VulkanSceneManager;
using vulkan_test::thrown_message;

class SceneStateTest : public vulkan_test::LavapipeTest {
protected:
    // One square placed twice: 4 primitives, 2 instances.
    void place(VulkanSceneManager& s) {
        // Both instances share one mesh of two triangles, and primitives are counted per
        // placement: 2 x 2 = 4.
        const int32_t square = vulkan_test::add_unit_square(s);
        s.add_instance(square, 0, 0, 0, 1);
        s.add_instance(square, 2, 0, 0, 1);
    }
};

TEST_F(SceneStateTest, ModeByteFollowsThermalAndSifOnly) {
    VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    // Both switches are on after the next line, and SIF-only wins. The thermal setting is
    // remembered meanwhile, so it takes effect as soon as SIF-only is switched off.
    s.set_sif_only_mode(true);
    s.set_thermal_mode(true, {10000.0f});
    EXPECT_EQ(s.emission_modes().mode(), EmissionMode::SifOnly);
    s.set_sif_only_mode(false);
    EXPECT_EQ(s.emission_modes().mode(), EmissionMode::Thermal);
    s.set_thermal_mode(false, {});
    EXPECT_EQ(s.emission_modes().mode(), EmissionMode::Optical);
    s.set_thermal_mode(true, {8000.0f, 9000.0f});
    EXPECT_EQ(s.band_wavelengths().size(), 2u);
    // Clearing takes the scene back to its starting mode and drops the wavelengths and band count
    // with it, so the next user has to set them again.
    s.clear_for_reuse();
    EXPECT_EQ(s.emission_modes().mode(), EmissionMode::Optical);
    EXPECT_TRUE(s.band_wavelengths().empty());
    EXPECT_EQ(s.num_bands(), 0);
}

TEST_F(SceneStateTest, SpectralUpdatesStayInsideTheTable) {
    VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    s.upload_spectral_params({0, 1, 2, 3});
    // Offset 2 plus two values ends exactly at the table's size of 4, the furthest that an update
    // may reach.
    s.update_spectral_params(2, {7, 8});
    EXPECT_EQ(s.spectral_params(), (std::vector<float>{0, 1, 7, 8}));
    // An empty update at the very end is allowed, as 4 + 0 does not pass 4.
    s.update_spectral_params(4, {});
    const std::string outside = "Vulkan spectral update is outside the buffer";
    // One case runs over the end, 3 + 2 = 5, and the others start outside the table. A bad offset
    // is refused even with nothing to write, as the two empty cases show.
    for (const auto& [offset, values] : std::vector<std::pair<int32_t, std::vector<float>>>{
             {3, {1, 2}}, {-1, {1}}, {-1, {}}, {5, {}}}) {
        // The offset and values are copied into named captures because C++17 does not let a lambda
        // capture structured bindings directly.
        EXPECT_EQ(thrown_message<std::out_of_range>([&, o = offset, v = values] { s.update_spectral_params(o, v); }),
                  outside)
            << offset;
    }
    // The case at offset 3 could have written its first value before failing; the unchanged table
    // shows that the range is checked first.
    EXPECT_EQ(s.spectral_params(), (std::vector<float>{0, 1, 7, 8}));
}

TEST_F(SceneStateTest, PublicationsRaiseTheRevisionOnlyWhenTheyTakePlace) {
    VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    place(s);
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { s.set_primitive_temperatures({300, 300, 300}); }),
              "Vulkan primitive temperature count must equal n_primitives()");
    s.set_primitive_temperatures({300, 300, 300, 300});
    // Publishing the same values again still counts. The revision tells that a publication took
    // place, not that a value changed.
    s.set_primitive_temperatures({300, 300, 300, 300});
    EXPECT_EQ(s.primitive_state().process_state_revision, 2u);
    // Two bands for four primitives make 8 values. They are stored once for each side, 16 in all,
    // so entry 8 is the first value again.
    s.set_primitive_sif_spectra({1, 2, 3, 4, 5, 6, 7, 8}, 2);
    EXPECT_EQ(s.primitive_state().sif_spectra.size(), 16u);
    EXPECT_EQ(s.primitive_state().sif_spectra[8], 1.0f);
    EXPECT_EQ(s.primitive_state().n_sif_bands, 2);
    // Preassembled spectra get the matrix set id 0, while -1 stands for no SIF state, as the check
    // after clearing shows.
    EXPECT_EQ(s.primitive_state().fluorescence_matrix_set_id, 0);
    EXPECT_TRUE(s.primitive_state().sif_sources_preassembled);
    EXPECT_EQ(s.primitive_state().process_state_revision, 3u);
    // A refused publication changes nothing, revision included.
    EXPECT_THROW(s.set_primitive_fluorescence_state_sided({}, {}, 1, {}, 1, {}, {}, 0), std::invalid_argument);
    EXPECT_EQ(s.primitive_state().process_state_revision, 3u);
    EXPECT_TRUE(s.primitive_state().sif_sources_preassembled);
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { s.set_primitive_sif_spectra({}, 0); }),
              "Vulkan SIF band count must be positive");
    // One band for four primitives needs 4 values on each side; the second side has 3.
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { s.set_primitive_sif_spectra_sided({1, 2, 3, 4}, {1, 2, 3}, 1); }),
              "Vulkan sided primitive SIF spectra must each equal bands * n_primitives()");
    s.clear_primitive_sif_spectra();
    s.clear_primitive_temperatures();
    // The two clears count as publications too: 3 + 1 + 1 = 5. The refusals in between added
    // nothing.
    EXPECT_EQ(s.primitive_state().process_state_revision, 5u);
    EXPECT_EQ(s.primitive_state().fluorescence_matrix_set_id, -1);
    EXPECT_EQ(s.primitive_state().n_sif_bands, 0);
    EXPECT_TRUE(s.primitive_state().temperatures.empty());
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { s.set_primitive_emissivities({0.9f}); }),
              "Vulkan primitive emissivity count must equal n_primitives()");
}

TEST_F(SceneStateTest, InstanceStateIsSizedByTheInstanceCount) {
    VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    place(s);
    // Only the third array is short, so checking the first one alone would not be enough.
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { s.set_instance_turbid_thermal_state({1, 2}, {1, 2}, {1}, {1, 2}); }),
              "Vulkan instance turbid thermal state: every array length must equal num_instances()");
    // The lengths are right here and the values are checked next; the message names the first bad
    // entry, counted from 0.
    EXPECT_EQ(thrown_message<std::invalid_argument>(
                  [&] { s.set_instance_turbid_thermal_state({300, 300}, {290, 290}, {0.5f, 0.5f}, {0.9f, 1.5f}); }),
              "emissivity must be finite and <= 1 (entry 1 is 1.5)");
    // Nothing was stored by either refused call, not even the arrays that were valid.
    EXPECT_TRUE(s.primitive_state().instance_thermal.emissivity.empty());
    // Two bands for two instances need 4 values.
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { s.set_instance_sif_spectra({1, 2, 3}, 2); }),
              "Vulkan instance SIF spectrum size must equal bands * num_instances()");
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { s.set_instance_sif_spectra({}, 0); }),
              "Vulkan instance SIF band count must be positive");
    s.set_instance_sif_spectra({1, 2, 3, 4}, 2);
    EXPECT_EQ(s.primitive_state().n_sif_bands, 2);

    // B = 2 bands, S = 3 cells, T = 2 and P = 4 bins, N = 2 instances.
    InstanceSifSourceFields f;
    f.spatial_cell_stride = 3;
    f.orientation_theta_bins = 2;
    f.orientation_phi_bins = 4;
    // The sizes are products of the dimensions: S x B x N = 12 for spatial, B x T x P x N = 32 for
    // orientation, and S x B x T x P x N = 96 for each joint array. The bounds take three floats
    // per instance.
    f.spatial_spectra.resize(3 * 2 * 2);
    f.orientation_spectra.resize(2 * 2 * 4 * 2);
    f.joint_spectra.resize(3 * 2 * 2 * 4 * 2);
    f.direct_joint_spectra.resize(f.joint_spectra.size());
    f.bounds_min.resize(6);
    f.bounds_max.resize(6);
    // Three grid counts per instance: the first has 1 cell and the second 3, which just fills the
    // cell stride of 3.
    f.grid_dims = {1, 1, 1, 3, 1, 1};
    // A valid set is stored first, so that each refusal below has something it could damage.
    s.set_instance_sif_source_fields(f, 2);
    EXPECT_EQ(s.instance_sif_sources().orientation_phi_bins, 4);
    struct Case {
        void (*change)(InstanceSifSourceFields&);
        int32_t bands;
        const char* message;
    };
    // Each entry spoils one thing in a copy of the valid fields. Setting grid_dims[4] to 2 makes
    // the second grid 3 x 2 x 1 = 6 cells, more than the stride of 3.
    const Case cases[] = {
        {[](InstanceSifSourceFields& g) { g.spatial_spectra.clear(); }, 0,
         "Vulkan instance SIF source fields: dimensions must be positive"},
        {[](InstanceSifSourceFields& g) { g.orientation_theta_bins = 0; }, 2,
         "Vulkan instance SIF source fields: dimensions must be positive"},
        {[](InstanceSifSourceFields& g) { g.spatial_spectra.pop_back(); }, 2,
         "Vulkan instance SIF spatial spectra size mismatch"},
        {[](InstanceSifSourceFields& g) { g.orientation_spectra.pop_back(); }, 2,
         "Vulkan instance SIF orientation spectra size mismatch"},
        {[](InstanceSifSourceFields& g) { g.joint_spectra.pop_back(); }, 2,
         "Vulkan instance SIF joint spectra size mismatch"},
        {[](InstanceSifSourceFields& g) { g.direct_joint_spectra.pop_back(); }, 2,
         "Vulkan instance SIF direct joint spectra size mismatch"},
        {[](InstanceSifSourceFields& g) { g.grid_dims.pop_back(); }, 2,
         "Vulkan instance SIF bounds / grid dims size mismatch"},
        {[](InstanceSifSourceFields& g) { g.grid_dims[4] = 2; }, 2,
         "Vulkan instance SIF source fields: invalid instance grid"},
        {[](InstanceSifSourceFields& g) { g.joint_spectra[5] = -1.0f; }, 2,
         "SIF source spectra must be finite and >= 0 (entry 5 is -1)"},
        // 8 x 2 x 2^30 x 2^30 is 2^64, which wraps to 0 in 64 bits: empty
        // spectra must not pass for it.
        {[](InstanceSifSourceFields& g) {
             g.spatial_cell_stride = 1;
             g.orientation_theta_bins = g.orientation_phi_bins = 1 << 30;
             // The spatial size, 1 x 8 x 2 = 16, is kept right so that this case passes the
             // spatial check and reaches the product that would wrap.
             g.spatial_spectra.resize(16);
             g.orientation_spectra.clear();
             g.joint_spectra.clear();
             g.direct_joint_spectra.clear();
         },
         8, "Vulkan instance SIF orientation spectra size mismatch"},
    };
    for (const Case& c : cases) {
        // Every case starts from a new copy, so one change cannot cause the refusal of the next.
        InstanceSifSourceFields g = f;
        c.change(g);
        EXPECT_EQ(thrown_message<std::invalid_argument>([&] { s.set_instance_sif_source_fields(g, c.bands); }),
                  c.message);
    }
    // After all the refusals the scene still holds the fields that were accepted before them.
    EXPECT_EQ(s.instance_sif_sources().orientation_phi_bins, 4);
    s.clear_instance_sif_source_fields();
    // Clearing sets the dimensions back to zero as well as dropping the arrays.
    EXPECT_EQ(s.instance_sif_sources().spatial_cell_stride, 0);
}

}  // namespace
