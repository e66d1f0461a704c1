#pragma once
// The photon source's view of a Vulkan scene: what the pass hands its shader
// of the photons' start and what the host budget counts them by.

#include "common/transport/forward_source_entry.h"

namespace tarn::vulkan {

class VulkanSceneManager;

// Its sun, sky, table, tile and the box of the last build or refit.
transport::ForwardSourceView photon_source_view(const VulkanSceneManager& scene) noexcept;

}  // namespace tarn::vulkan
