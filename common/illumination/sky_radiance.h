#pragma once
// Radiance of the scene's sky models. Coefficients live in the scene's
// spectral parameter table at offsets the scene chose; a negative offset means
// the model is not selected. Called per sample from the renderers' worker
// threads: pure, reentrant, never throw and allocate nothing.
//
// Every evaluator takes the table's length and returns 0 when the band's block
// would reach outside the table, so a stale or wrong offset can never read
// past it.
//
// Directions are unit vectors in world space, z up, pointing from the scene
// toward the sky; `sun` points toward the sun. Bands are numbered from 0.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/geometry/vector_types.h"
#include "common/scene/table_entry.h"

namespace tarn::illumination {

// Start of band `band`'s block of `block` floats, or nullptr when the offset or
// band is negative or the block does not lie wholly inside the table. 64-bit
// arithmetic: offset + block * band cannot overflow for any int inputs.
TARN_HOST_DEVICE inline const float* band_block(const float* table, std::size_t table_size, int offset, int band,
                                                int block) {
    if (table == nullptr || offset < 0 || band < 0) return nullptr;
    const std::int64_t start = std::int64_t{offset} + std::int64_t{block} * band;
    return table_has_block(start, block, static_cast<std::int64_t>(table_size)) ? table + start : nullptr;
}

// Floats per band of each sky model's block.
constexpr int kHosekWilkieCoefficientsPerBand = 10;
constexpr int kDirectionalSkyRows = 16;     // zenith angle k * 6 degrees, row 15 at the horizon
constexpr int kDirectionalSkyColumns = 32;  // azimuth j * 11.25 degrees from -y toward +x
constexpr int kDirectionalSkyValuesPerBand = kDirectionalSkyRows * kDirectionalSkyColumns;

// Analytic sky normalised so that the zenith sees p9, the block's last
// coefficient (p0..p8 shape the sky). 0 when p9 <= 0; never negative.
TARN_HOST_DEVICE inline float hosek_wilkie_radiance(const float* table, std::size_t table_size, int offset, float3 sun,
                                                    const float3& direction, int band) {
    const float* p = band_block(table, table_size, offset, band, kHosekWilkieCoefficientsPerBand);
    if (p == nullptr) return 0.0f;
    if (!(p[9] > 0.0f)) return 0.0f;

    const float cos_gamma = std::clamp(dot(direction, sun), -1.0f, 1.0f);
    const float gamma = std::acos(cos_gamma);
    // Below the horizon the model is held at its near-horizon value.
    const float c = std::max(direction.z, 0.001f);
    const float f =
        (1.0f + p[0] * std::exp(p[1] / c)) * (1.0f + p[2] * std::exp(p[3] * gamma) + p[4] * cos_gamma * cos_gamma +
                                              p[5] * std::exp(p[6] * gamma * gamma) + p[7] * std::sqrt(c) + p[8]);

    // The same expression for a direction at the zenith, so the zenith returns p9.
    const float cos_theta_s = std::clamp(sun.z, 0.0f, 1.0f);
    const float theta_s = std::acos(cos_theta_s);
    const float z =
        (1.0f + p[0] * std::exp(p[1])) * (1.0f + p[2] * std::exp(p[3] * theta_s) + p[4] * cos_theta_s * cos_theta_s +
                                          p[5] * std::exp(p[6] * theta_s * theta_s) + p[7] + p[8]);

    const float radiance = p[9] * f / std::max(z, 0.001f);
    return radiance > 0.0f ? radiance : 0.0f;  // also maps NaN to 0
}

// Tabulated sky (16 zenith rows x 32 azimuth columns per band, row-major),
// bilinear between rows and between columns, azimuth wrapping. 0 below or on
// the horizon; never negative.
TARN_HOST_DEVICE inline float directional_sky_radiance(const float* table, std::size_t table_size, int offset,
                                                       const float3& direction, int band) {
    if (!(direction.z > 0.0f)) return 0.0f;
    const float* block = band_block(table, table_size, offset, band, kDirectionalSkyValuesPerBand);
    if (block == nullptr) return 0.0f;

    // Zenith angle in rows; at the horizon t = 15, which stays between rows 14 and 15.
    const float t = (2.0f / kPi) * std::acos(std::min(direction.z, 1.0f)) * 15.0f;
    const int r = std::min(static_cast<int>(t), kDirectionalSkyRows - 2);
    const float f = t - static_cast<float>(r);

    float a = std::atan2(direction.x, -direction.y);
    if (a < 0.0f) a += 2.0f * kPi;
    a *= static_cast<float>(kDirectionalSkyColumns) / (2.0f * kPi);
    if (std::isnan(a)) return 0.0f;  // a NaN direction must not become a column index
    const float a_floor = std::floor(a);
    // a may round up to exactly 32 just below 360 degrees; the modulo wraps it.
    const int j = static_cast<int>(a_floor) % kDirectionalSkyColumns;
    const int j_next = (j + 1) % kDirectionalSkyColumns;
    const float g = a - a_floor;

    const float* row = block + r * kDirectionalSkyColumns;
    const float* row_up = row + kDirectionalSkyColumns;
    const float lower = row[j] + (row[j_next] - row[j]) * g;
    const float upper = row_up[j] + (row_up[j_next] - row_up[j]) * g;
    const float radiance = lower + (upper - lower) * f;
    return radiance > 0.0f ? radiance : 0.0f;
}

// The selected sky, first match wins: directional, then Hosek-Wilkie, then
// uniform (one value per band, returned as stored), else 0.
TARN_HOST_DEVICE inline float sky_radiance(const float* table, std::size_t table_size, int directional_offset,
                                           int hosek_wilkie_offset, float3 sun, int uniform_offset,
                                           const float3& direction, int band) {
    if (directional_offset >= 0)
        return directional_sky_radiance(table, table_size, directional_offset, direction, band);
    if (hosek_wilkie_offset >= 0)
        return hosek_wilkie_radiance(table, table_size, hosek_wilkie_offset, sun, direction, band);
    if (uniform_offset >= 0) {
        const float* value = band_block(table, table_size, uniform_offset, band, 1);
        return value != nullptr ? *value : 0.0f;
    }
    return 0.0f;
}

}  // namespace tarn::illumination
