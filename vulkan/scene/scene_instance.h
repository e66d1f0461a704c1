#pragma once
// A placed mesh of a Vulkan scene, as every scene keeps it on the host.

#include "common/scene/host_instance.h"

namespace tarn::vulkan {

using SceneInstance = HostInstance;

}  // namespace tarn::vulkan
