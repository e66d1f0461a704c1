// Value rules of the per-primitive and per-instance state that every backend
// applies: a refused value leaves the state as it was.
#include "common/state_fields/primitive_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../failure_message.h"

namespace {

using tarn::InstanceSifSourceFields;
using tarn::InstanceTurbidThermalState;
using tarn::PrimitiveState;
using tarn::test::failure;

// NaN fails ordered comparisons, so a range check written as "below 0 or above 1" would let it
// through. The cases using it make sure it is refused.
const float kNan = std::nanf("");

// Runs the refused calls one after another on a single state, then checks that nothing was stored,
// and last stores valid values in the same state. A setter that wrote before it had finished
// checking would show up in the emptiness checks.
TEST(PrimitiveStateValues, EmissivitiesAndInstanceStateAreCheckedBeforeTheyAreStored) {
    PrimitiveState state;
    // Fractions outside [0, 1] are clamped where they are read, a negative
    // emissivity stands for the material's, a temperature that is not finite
    // and above 0 emits nothing: all are stored as passed.
    const InstanceTurbidThermalState thermal{{300, -1}, {INFINITY, 295}, {-0.5f, 1.5f}, {-1.0f, 0.9f}};
    // Copies the valid thermal state and overwrites one entry of the array picked by the member
    // pointer. Each case built this way therefore has a single bad value, and the expected message
    // can name its array and entry.
    const auto with = [&](std::vector<float> InstanceTurbidThermalState::*array, std::size_t i, float v) {
        InstanceTurbidThermalState t = thermal;
        (t.*array)[i] = v;
        return t;
    };
    // The call is stored and run later by the loop, so that the exception is raised where its
    // message can be compared.
    struct Case {
        std::function<void()> change;
        std::string message;
    };
    // The lambdas hold references to state, thermal and with, which outlive the loop. Count
    // mismatches come from the passed count: one emissivity against 2 primitives, two-entry
    // thermal arrays against 3 instances. The other cases have matching counts, so the value
    // itself is what gets refused.
    const std::vector<Case> cases = {
        {[&] { state.set_emissivities({0.5f}, 2, "B"); }, "B primitive emissivity count must equal n_primitives()"},
        {[&] { state.set_emissivities({0.5f, 1.01f}, 2, "B"); }, "emissivities must be in [0, 1] (entry 1 is 1.01)"},
        {[&] { state.set_emissivities({kNan, 0.5f}, 2, "B"); }, "emissivities must be in [0, 1] (entry 0 is nan)"},
        {[&] { state.set_instance_thermal(thermal, 3, "B"); },
         "B instance turbid thermal state: every array length must equal num_instances()"},
        {[&] { state.set_instance_thermal(with(&InstanceTurbidThermalState::sunlit_fraction, 1, kNan), 2, "B"); },
         "sunlit_fraction must be finite (entry 1 is nan)"},
        {[&] { state.set_instance_thermal(with(&InstanceTurbidThermalState::emissivity, 0, 1.5f), 2, "B"); },
         "emissivity must be finite and <= 1 (entry 0 is 1.5)"},
        {[&] { state.set_instance_thermal(with(&InstanceTurbidThermalState::emissivity, 1, -INFINITY), 2, "B"); },
         "emissivity must be finite and <= 1 (entry 1 is -inf)"},
        {[&] { state.set_instance_sif_spectra({1.0f, -2.0f}, 1, 2, "B"); },
         "spectra must be finite and >= 0 (entry 1 is -2)"},
    };
    // The index is printed on failure because the cases carry no name.
    for (std::size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(failure(cases[k].change), cases[k].message) << k;
    EXPECT_TRUE(state.emissivities.empty());
    EXPECT_TRUE(state.instance_thermal.temperature_sunlit.empty());
    EXPECT_TRUE(state.instance_sif_spectra.empty());
    EXPECT_EQ(state.n_sif_bands, 0);

    // The ends of the ranges are valid: emissivity 0 and 1, and a spectrum value of 0. The thermal
    // state holds an infinite temperature, a fraction of 1.5 and an emissivity of -1, and the
    // comparisons below show they are kept rather than clamped or replaced.
    state.set_emissivities({0.0f, 1.0f}, 2, "B");
    state.set_instance_thermal(thermal, 2, "B");
    state.set_instance_sif_spectra({0.0f, 2.0f}, 1, 2, "B");
    EXPECT_EQ(state.emissivities, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ(state.instance_thermal.temperature_sunlit, thermal.temperature_sunlit);
    EXPECT_EQ(state.instance_thermal.temperature_shaded, thermal.temperature_shaded);
    EXPECT_EQ(state.instance_thermal.sunlit_fraction, thermal.sunlit_fraction);
    EXPECT_EQ(state.instance_thermal.emissivity, thermal.emissivity);
    EXPECT_EQ(state.instance_sif_spectra, (std::vector<float>{0.0f, 2.0f}));
}

// Starts from one valid set of source fields and spoils one aspect per case. The check is a free
// function on the fields, so no state object is involved.
TEST(PrimitiveStateValues, InstanceSifSourceGridsSpectraAndBounds) {
    // One instance, one band, a stride of 6 cells and 1 x 1 orientation bins.
    InstanceSifSourceFields f;
    // The array lengths below follow from this: 1 instance x 1 band x 6 cells gives 6 spatial
    // values, 1 x 1 bins give 1 orientation value, and 6 cells x 1 bin give 6 joint values.
    f.spatial_cell_stride = 6;
    f.orientation_theta_bins = f.orientation_phi_bins = 1;
    f.spatial_spectra.assign(6, 1.0f);
    f.orientation_spectra.assign(1, 1.0f);
    f.joint_spectra.assign(6, 1.0f);
    f.direct_joint_spectra.assign(6, 1.0f);
    f.bounds_min = {-1, -1, 0};
    f.bounds_max = {1, 1, 2};
    // 3 x 2 x 1 = 6 cells, which fills the stride exactly.
    f.grid_dims = {3, 2, 1};
    const std::string grid = "B instance SIF source fields: invalid instance grid";
    struct Case {
        std::function<void(InstanceSifSourceFields&)> change;
        // Empty when the fields must be accepted.
        std::string message;
    };
    // 1 x 1 x 6 is another grid of 6 cells and passes. 7 x 1 x 1 = 7 and 2 x 2 x 2 = 8 exceed the
    // stride. 0 x 1 x 1 stays below it, but a dimension of 0 is refused by itself.
    const std::vector<Case> cases = {
        {[](InstanceSifSourceFields&) {}, ""},
        {[](InstanceSifSourceFields& g) { g.grid_dims = {1, 1, 6}; }, ""},
        {[](InstanceSifSourceFields& g) { g.grid_dims = {7, 1, 1}; }, grid},
        {[](InstanceSifSourceFields& g) { g.grid_dims = {2, 2, 2}; }, grid},
        {[](InstanceSifSourceFields& g) { g.grid_dims = {0, 1, 1}; }, grid},
        // 2^21 cubed is 2^63: a product in 64 bits would wrap past the stride.
        {[](InstanceSifSourceFields& g) {
             // The largest power of two an int holds, so even a very generous stride cannot excuse
             // the grid. Wrapped to a signed 64-bit value, 2^63 turns negative and would compare
             // as smaller than 2^30.
             g.spatial_cell_stride = 1 << 30;
             g.grid_dims = {1 << 21, 1 << 21, 1 << 21};
         },
         grid},
        {[](InstanceSifSourceFields& g) { g.orientation_spectra[0] = kNan; },
         "SIF source spectra must be finite and >= 0 (entry 0 is nan)"},
        {[](InstanceSifSourceFields& g) { g.direct_joint_spectra[3] = -1.0f; },
         "SIF source spectra must be finite and >= 0 (entry 3 is -1)"},
        {[](InstanceSifSourceFields& g) { g.bounds_min[2] = -2e9f; }, "bounds_min must be finite and within +-1e+09"},
        {[](InstanceSifSourceFields& g) { g.bounds_max[0] = kNan; }, "bounds_max must be finite and within +-1e+09"},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        // A fresh copy per case, so one case's edit does not carry over into the next.
        InstanceSifSourceFields g = f;
        cases[k].change(g);
        EXPECT_EQ(failure([&] { tarn::check_instance_sif_source_values(g, "B"); }), cases[k].message) << k;
    }
}

}  // namespace
