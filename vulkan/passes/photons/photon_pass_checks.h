#pragma once
// The checks of the two photon passes (flux maps and forward radiation)
// that come before their field-program contract, and the spectrum and
// extent checks after it; each before any Buffer.

#include <cstdint>
#include <vector>

#include "common/requests/flux_request.h"
#include "common/requests/forward_request.h"
#include "common/validation/requests/photon_request_checks.h"

namespace tarn::vulkan {

class VulkanSceneManager;

inline constexpr int64_t kMaxPhotonsPerRun = 4'294'967'295;

// Built scene, grid, photon count, band count, index range, depths, optical data.
void check_flux_arguments(const VulkanSceneManager& scene, const requests::FluxRequest& request);
// Built scene, grid and layers, photon count, band count, index range
// (with the layers as a factor), depths, terrain instance.
void check_forward_arguments(const VulkanSceneManager& scene, const requests::ForwardRequest& request);

// Whether a negative sun offset is no sun (the forward run) or refused (the flux map).
enum class SunOffset { required, negative_is_none };

// The sun spectrum (emitter offset, `bands` values) and a uniform sky's
// (a negative offset is no sky) lie in the spectral table, else
// std::out_of_range "<pass> sun spectrum is invalid" / "<pass> sky spectrum
// is invalid" naming the offset, the bands and the table's size.
void check_photon_spectra(const VulkanSceneManager& scene, int32_t bands, const char* pass, SunOffset sun);

// The extent photons are counted over, the processor's: the repetitive
// sizes when both are positive, else the sensor's orthographic extent.
validation::PhotonMapExtent photon_pass_extent(const VulkanSceneManager& scene);

}  // namespace tarn::vulkan
