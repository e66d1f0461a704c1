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

#include <cstddef>

#include "common/geometry/vector_types.h"

namespace tarn::illumination {

// Floats per band of each sky model's block.
constexpr int kHosekWilkieCoefficientsPerBand = 10;
constexpr int kDirectionalSkyRows = 16;     // zenith angle k * 6 degrees, row 15 at the horizon
constexpr int kDirectionalSkyColumns = 32;  // azimuth j * 11.25 degrees from -y toward +x
constexpr int kDirectionalSkyValuesPerBand = kDirectionalSkyRows * kDirectionalSkyColumns;

// Analytic sky normalised so that the zenith sees p9, the block's last
// coefficient (p0..p8 shape the sky). 0 when p9 <= 0; never negative.
float hosek_wilkie_radiance(const float* table, std::size_t table_size, int offset, float3 sun,
                            const float3& direction, int band);

// Tabulated sky (16 zenith rows x 32 azimuth columns per band, row-major),
// bilinear between rows and between columns, azimuth wrapping. 0 below or on
// the horizon; never negative.
float directional_sky_radiance(const float* table, std::size_t table_size, int offset, const float3& direction,
                               int band);

// The selected sky, first match wins: directional, then Hosek-Wilkie, then
// uniform (one value per band, returned as stored), else 0.
float sky_radiance(const float* table, std::size_t table_size, int directional_offset, int hosek_wilkie_offset,
                   float3 sun, int uniform_offset, const float3& direction, int band);

}  // namespace tarn::illumination
