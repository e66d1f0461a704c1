#pragma once
// Leaf inputs at a few operating points shared by the leaf model tests.

#include "common/physiology/leaf_model_records.h"

namespace tarn::test {

// A C3 leaf in full light at 25 degrees C, valid for both models.
inline physiology::LeafInputs sunlit_leaf() {
    physiology::LeafInputs in;
    in.apar = 1500.0f;
    in.temperature = 298.15f;
    in.co2 = 400.0f;
    in.relative_humidity = 0.7f;
    in.vcmax25 = 60.0f;
    in.jmax25 = 120.0f;
    in.rd25 = 1.2f;
    in.ball_berry_slope = 9.0f;
    in.ball_berry_intercept = 0.01f;
    in.quantum_yield = 0.03f;
    in.max_iterations = 50;
    in.tolerance = 1e-4f;
    in.formulation = 1;
    in.pressure = 101325.0f;
    in.oxygen = 209.0f;
    in.vapor_pressure = 2000.0f;
    return in;
}

inline physiology::LeafInputs dark_leaf() {
    physiology::LeafInputs in = sunlit_leaf();
    in.apar = 0.0f;
    return in;
}

inline physiology::LeafInputs warm_leaf() {
    physiology::LeafInputs in = sunlit_leaf();
    in.apar = 700.0f;
    in.temperature = 311.15f;
    in.co2 = 380.0f;
    in.relative_humidity = 0.4f;
    in.vapor_pressure = 1500.0f;
    return in;
}

}  // namespace tarn::test
