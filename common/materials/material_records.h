#pragma once
// Material records and the per-material compiled property rows. Shared word
// for word with device code: fixed 32-bit words, 32-bit indices, no pointers.

#include <cstddef>
#include <cstdint>

#include "common/materials/field_records.h"
#include "common/materials/registered_surface_ids.h"

namespace tarn {

// Only these four values are compiled; any other value is stored and passed
// on unchanged and compiles to empty rows.
enum class MaterialType : std::int32_t {
    Lambertian = 0,
    Rpv = 1,
    DiffuseTransmitter = 13,
    RegisteredSurface = 14,
};

// What a diffuse closure does when reflectance plus transmittance exceeds 1.
enum class EnergyPolicy : std::int32_t {
    Reject = 0,
    Rescale = 1,
};

// Stored with the emitter and passed on; the CPU integrators treat every
// emitter as directional, so other values are kept as given.
enum class EmitterType : std::int32_t {
    Directional = 0,
};

struct MaterialData {
    MaterialType type = MaterialType::Lambertian;
    std::uint32_t surface_model_id = kNoSurfaceModelId;
    std::int32_t spectral_offset = -1;  // first value in the spectral parameter table; negative: none
    std::int32_t compiled_class = 0;    // written by compilation, read by nobody on the CPU
    // Entry 2: temperature (K) in thermal mode; 3 and 4: sunlit and shaded
    // temperatures, used only when both are positive.
    float params[8] = {};
    std::int32_t reserved[11] = {};
    std::int32_t property_index = -1;  // row in both compiled tables; -1 until built
};
static_assert(sizeof(MaterialData) == 96);
static_assert(offsetof(MaterialData, surface_model_id) == 4 && offsetof(MaterialData, compiled_class) == 12 &&
              offsetof(MaterialData, params) == 16 && offsetof(MaterialData, reserved) == 48 &&
              offsetof(MaterialData, property_index) == 92);

// Closure kinds of CompiledOpticalProperty::closure_kind.
inline constexpr std::int32_t kClosureDiffuse = 0;
inline constexpr std::int32_t kClosureRpv = 1;
inline constexpr std::int32_t kClosureWater = 2;

// Default-constructed, a row is the empty row: no field, policy 0, kind 0.
struct CompiledOpticalProperty {
    FieldHandle reflectance = kNoField;
    FieldHandle back_reflectance = kNoField;
    FieldHandle transmittance = kNoField;
    EnergyPolicy energy_policy = EnergyPolicy::Reject;
    FieldHandle rpv_rho0 = kNoField;
    FieldHandle rpv_k = kNoField;
    FieldHandle rpv_theta = kNoField;
    FieldHandle rpv_rho_c = kNoField;
    FieldHandle water_diffuse_reflectance = kNoField;
    FieldHandle water_slope_variance_upwind = kNoField;
    FieldHandle water_slope_variance_crosswind = kNoField;
    FieldHandle water_wind_azimuth = kNoField;
    FieldHandle water_refractive_index = kNoField;
    std::int32_t closure_kind = kClosureDiffuse;
    FieldHandle absorption_partition = kNoField;
};
static_assert(sizeof(CompiledOpticalProperty) == 60);
static_assert(offsetof(CompiledOpticalProperty, energy_policy) == 12 &&
              offsetof(CompiledOpticalProperty, rpv_rho0) == 16 &&
              offsetof(CompiledOpticalProperty, water_diffuse_reflectance) == 32 &&
              offsetof(CompiledOpticalProperty, water_refractive_index) == 48 &&
              offsetof(CompiledOpticalProperty, closure_kind) == 52 &&
              offsetof(CompiledOpticalProperty, absorption_partition) == 56);

// Four words and a trailing byte; the array stride is 20 bytes.
struct CompiledThermalProperty {
    FieldHandle temperature = kNoField;
    FieldHandle temperature_sunlit = kNoField;  // equals temperature unless split
    FieldHandle temperature_shaded = kNoField;  // equals temperature unless split
    FieldHandle emissivity = kNoField;
    std::uint8_t split_sunlit_shaded = 0;
};
static_assert(offsetof(CompiledThermalProperty, emissivity) == 12 &&
              offsetof(CompiledThermalProperty, split_sunlit_shaded) == 16);
static_assert(sizeof(CompiledThermalProperty) == 20);

}  // namespace tarn
