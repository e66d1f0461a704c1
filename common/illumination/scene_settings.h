#pragma once
// Sky, emitter, repetition and mode settings of a scene, the same on every
// backend. Setters check and store; renderers and material compilation read.

#include <cstdint>
#include <vector>

#include "common/device/host_device.h"
#include "common/geometry/sensor_data.h"
#include "common/geometry/vector_types.h"
#include "common/sampling/tile_rule.h"

namespace tarn {

enum class EmissionMode : uint8_t { Optical = 0, Thermal = 1, SifOnly = 2 };

struct SkySelection {
    int32_t uniform_offset = -1;
    int32_t directional_offset = -1;
    int32_t hosek_wilkie_offset = -1;
    float3 sun_direction{0.0f, 0.0f, 1.0f};

    // The uniform sky yields to nothing; a directional table replaces a
    // Hosek-Wilkie sky; a Hosek-Wilkie sky replaces both others. An offset is
    // stored as passed: a negative one is no sky.
    void select_uniform(int32_t offset);
    void select_directional(int32_t offset);
    // std::invalid_argument "sun direction (sun_x, sun_y, sun_z) must be a
    // finite non-zero vector" before anything changes; stored as its unit
    // vector.
    void select_hosek_wilkie(int32_t offset, float3 sun);
};

struct EmitterSettings {
    int32_t type = 0;
    float3 direction{};  // unit vector from the scene toward the emitter
    int32_t spectral_offset = 0;

    // The type is stored as passed (every emitter is the directional sun).
    // The direction is checked before anything changes (std::invalid_argument
    // "emitter direction must be a finite non-zero vector") and stored as its
    // unit vector.
    void set(int32_t emitter_type, float3 emitter_direction, int32_t offset);
    void set_direction(float3 emitter_direction);
};

struct RepetitionSettings {
    int32_t num_repetitions = 0;
    float scene_x_size = 0.0f;
    float scene_y_size = 0.0f;

    // Stored as passed: a count or a size of 0 or less means no tiling.
    // std::invalid_argument "scene_x_size" / "scene_y_size must be finite and
    // at most 1e+09" before anything changes.
    void set(int32_t count, float x_size, float y_size);
    TARN_HOST_DEVICE bool tiled() const noexcept { return scene_is_tiled(num_repetitions, scene_x_size, scene_y_size); }
};

// Thermal and SIF-only flags and the emission mode they imply: SIF-only wins
// over thermal.
class EmissionModes {
public:
    void set_thermal(bool enabled) noexcept { thermal_ = enabled; }
    void set_sif_only(bool enabled) noexcept { sif_only_ = enabled; }
    bool thermal() const noexcept { return thermal_; }
    bool sif_only() const noexcept { return sif_only_; }
    EmissionMode mode() const noexcept {
        return sif_only_ ? EmissionMode::SifOnly : (thermal_ ? EmissionMode::Thermal : EmissionMode::Optical);
    }

private:
    bool thermal_ = false;
    bool sif_only_ = false;
};

// Block sizes that settings read from the spectral parameter table, per band.
inline constexpr int64_t kHosekWilkieFloatsPerBand = 10;
inline constexpr int64_t kDirectionalSkyFloatsPerBand = 16 * 32;
// Absorption, scattering, asymmetry and source of a homogeneous medium, each
// one value per band (parameter k of band b at offset + k * bands + b).
inline constexpr int64_t kHomogeneousMediumParameters = 4;

}  // namespace tarn
