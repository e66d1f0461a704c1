#pragma once
// Argument rules of the thermal runs that every module applies in the same
// words, the Vulkan passes included, which otherwise check their requests in
// words of their own: the sun direction and the longwave sky of the energy
// balance, and the dimensions of the per-band arrays. The lengths of those
// arrays are each module's size checks.

#include <cstdint>

#include "common/geometry/vector_types.h"
#include "common/requests/array_view.h"
#include "common/requests/leaf_rrt_request.h"

namespace tarn::validation {

// A sun direction holds finite numbers in every run, whether the run reads
// it or not, and is usable (a finite non-zero length) where the run has a
// sun (`with_sun`): std::invalid_argument "sun direction must be a finite
// non-zero vector".
void require_sun_direction(const float3& direction, bool with_sun);

// The one-band energy balance's longwave sky, read or not: finite and not
// negative ("sky_lw_radiance must be finite and >= 0").
void require_sky_lw_radiance(float radiance);

// The multiband energy balance: a given (non-empty) sun or sky array is one
// value per band in one dimension; given albedos are band-major, flattened
// or of shape [n_bands, n_primitives] (another shape of as many values, a
// transposed one, would be read as other primitives' albedos);
// std::runtime_error with the texts below. An empty array is not given.
inline constexpr const char* kMultibandSunShape = "sun_irradiance must be 1D with length n_bands";
inline constexpr const char* kMultibandSkyShape = "sky_diffuse_radiance must be 1D with length n_bands";
inline constexpr const char* kMultibandAlbedoShape = "sw_albedos must be 1D (flattened [n_bands * n_prims])";
void require_multiband_lighting_dimensions(const requests::FloatArray& sun, const requests::FloatArray& sky);
void require_multiband_albedo_dimensions(const requests::FloatArray& albedos, int32_t n_bands, int32_t primitives);

// The leaf transport: a given sun or sky array is one-dimensional
// ("<name> must have shape [n_bands]"), and a directional table given in
// any form, a single number too, has shape [n_bands, 16, 32]; all
// std::runtime_error.
void require_leaf_rrt_band_arrays(const requests::LeafRRTRequest& request);

}  // namespace tarn::validation
