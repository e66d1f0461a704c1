#include "common/illumination/scene_settings.h"

#include <cfloat>
#include <cmath>

#include "common/validation/value_rules.h"

namespace tarn {

namespace {

// Renderers read a sun direction as a unit vector: any other length would
// scale the sun (or bend the sky's cosines). A vector already of unit length
// to float rounding is kept as given, so that its results stay bit for bit.
void require_tile_size(const char* name, float size) {
    if (!(std::isfinite(size) && size <= backend::kMaxWorldCoordinate))
        backend::throw_bad_value(name, " must be finite and at most 1e+09");
}

float3 unit_direction(float3 d) {
    const double x = d.x, y = d.y, z = d.z;
    const double length = std::sqrt(x * x + y * y + z * z);
    if (std::fabs(length - 1.0) <= 4.0 * FLT_EPSILON) return d;
    return {static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length)};
}

}  // namespace

void SkySelection::select_uniform(int32_t offset) {
    uniform_offset = offset;
    directional_offset = -1;
    hosek_wilkie_offset = -1;
}

void SkySelection::select_directional(int32_t offset) {
    directional_offset = offset;
    hosek_wilkie_offset = -1;
}

void SkySelection::select_hosek_wilkie(int32_t offset, float3 sun) {
    backend::require_direction("sun direction (sun_x, sun_y, sun_z)", sun);
    hosek_wilkie_offset = offset;
    sun_direction = unit_direction(sun);
    uniform_offset = -1;
    directional_offset = -1;
}

void EmitterSettings::set(int32_t emitter_type, float3 emitter_direction, int32_t offset) {
    // The type is stored as passed: every renderer treats the emitter as the directional sun.
    backend::require_direction("emitter direction", emitter_direction);
    *this = EmitterSettings{emitter_type, unit_direction(emitter_direction), offset};
}

void EmitterSettings::set_direction(float3 emitter_direction) {
    backend::require_direction("emitter direction", emitter_direction);
    direction = unit_direction(emitter_direction);
}

void RepetitionSettings::set(int32_t count, float x_size, float y_size) {
    // A count or size of 0 or less tiles nothing; a positive size is a tile read by every tracer.
    require_tile_size("scene_x_size", x_size);
    require_tile_size("scene_y_size", y_size);
    *this = RepetitionSettings{count, x_size, y_size};
}

}  // namespace tarn
