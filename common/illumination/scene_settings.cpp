#include "common/illumination/scene_settings.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <string>

#include "common/materials/material_records.h"
#include "common/validation/value_rules.h"

namespace tarn {

namespace {

// Any other negative offset would select no sky without a word.
void require_sky_offset(int32_t offset) {
    if (offset < -1)
        throw std::invalid_argument("sky spectral_offset must be -1 (no sky) or at least 0 (got " +
                                    std::to_string(offset) + ")");
}

// Renderers read a sun direction as a unit vector: any other length would
// scale the sun (or bend the sky's cosines). A vector already of unit length
// to float rounding is kept as given, so that its results stay bit for bit.
float3 unit_direction(float3 d) {
    const double x = d.x, y = d.y, z = d.z;
    const double length = std::sqrt(x * x + y * y + z * z);
    if (std::fabs(length - 1.0) <= 4.0 * FLT_EPSILON) return d;
    return {static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length)};
}

}  // namespace

void SkySelection::select_uniform(int32_t offset) {
    require_sky_offset(offset);
    uniform_offset = offset;
    directional_offset = -1;
    hosek_wilkie_offset = -1;
}

void SkySelection::select_directional(int32_t offset) {
    require_sky_offset(offset);
    directional_offset = offset;
    hosek_wilkie_offset = -1;
}

void SkySelection::select_hosek_wilkie(int32_t offset, float3 sun) {
    require_sky_offset(offset);
    backend::require_direction("sun direction (sun_x, sun_y, sun_z)", sun);
    hosek_wilkie_offset = offset;
    sun_direction = unit_direction(sun);
    uniform_offset = -1;
    directional_offset = -1;
}

void EmitterSettings::set(int32_t emitter_type, float3 emitter_direction, int32_t offset) {
    // Every emitter is a directional source: no other kind has a meaning here.
    backend::require_one_of("emitter type", emitter_type, {static_cast<int64_t>(EmitterType::Directional)});
    backend::require_direction("emitter direction", emitter_direction);
    *this = EmitterSettings{emitter_type, unit_direction(emitter_direction), offset};
}

void EmitterSettings::set_direction(float3 emitter_direction) {
    backend::require_direction("emitter direction", emitter_direction);
    direction = unit_direction(emitter_direction);
}

void RepetitionSettings::set(int32_t count, float x_size, float y_size) {
    backend::require_at_least("num_repetitions", count, 0);
    backend::require_in_range("scene_x_size", x_size, 0.0, backend::kMaxWorldCoordinate);
    backend::require_in_range("scene_y_size", y_size, 0.0, backend::kMaxWorldCoordinate);
    *this = RepetitionSettings{count, x_size, y_size};
}

}  // namespace tarn
