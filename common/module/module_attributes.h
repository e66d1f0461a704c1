#pragma once
// Attributes every backend module carries.

#include <cstdint>

namespace tarn::bindings {

inline constexpr const char* kModuleDoc = "TARN - multi-backend 3D Radiative Transfer Model";
inline constexpr const char* kModuleVersion = "3.0.7";

// Largest accepted turbid sample budget: sample indices are packed into 22 bits.
inline constexpr uint32_t kTurbidMaxSampleBudget = 4194303;

}  // namespace tarn::bindings
