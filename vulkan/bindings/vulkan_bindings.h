#pragma once
// Binders of the Vulkan module's Python surface.

#include <pybind11/pybind11.h>

#include <memory>

#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::bindings {

// A scene whose Python object dies is destroyed through its context
// (VulkanContext::release_when_idle): the drop never waits for a batch under
// way, from another thread or from a signal handler inside one.
struct ReleaseSceneWhenIdle {
    void operator()(vulkan::VulkanSceneManager* scene) const noexcept;
};

using VulkanSceneHolder = std::unique_ptr<vulkan::VulkanSceneManager, ReleaseSceneWhenIdle>;

using VulkanContextClass = pybind11::class_<vulkan::VulkanContext>;
using VulkanSceneClass = pybind11::class_<vulkan::VulkanSceneManager, VulkanSceneHolder>;

// The module's two classes, without their methods: made first, before the
// functions that take them (native_class.h).
struct VulkanClasses {
    VulkanContextClass context;
    VulkanSceneClass scene;
};
VulkanClasses make_vulkan_classes(pybind11::module_& m);

// HAS_VULKAN, the two classes placed with their methods and the module
// functions, in the order the host finds them.
void bind_vulkan_module(pybind11::module_& m, VulkanClasses& classes);

// The methods of the VulkanContext class.
void bind_vulkan_context(VulkanContextClass& cls);

// Constructor and scene-building methods of VulkanSceneManager.
void bind_vulkan_scene(VulkanSceneClass& cls);

// Its optical methods: the turbid medium table, then the simulations in the
// order simulate_backward, simulate_flux, simulate_forward_radiation,
// simulate_brf, simulate_four_component.
void bind_vulkan_optical(VulkanSceneClass& cls);
// The simulations, each registered by bind_vulkan_optical in that order:
// simulate_backward;
void bind_vulkan_backward(VulkanSceneClass& cls);
// simulate_flux and simulate_forward_radiation;
void bind_vulkan_photon_maps(VulkanSceneClass& cls);
// simulate_brf;
void bind_vulkan_brf(VulkanSceneClass& cls);
// simulate_four_component.
void bind_vulkan_four_component(VulkanSceneClass& cls);

// Its thermal methods: the thermal and SIF scene state.
void bind_vulkan_thermal(VulkanSceneClass& cls);

// Its energy-balance methods (after the thermal state methods).
void bind_vulkan_energy_balance(VulkanSceneClass& cls);

// Its microwave wavefront pass (after the energy-balance methods).
void bind_vulkan_microwave(VulkanSceneClass& cls);

// Its time-resolved LiDAR simulation.
void bind_vulkan_lidar(VulkanSceneClass& cls);

// Its closest-hit query, the last method.
void bind_vulkan_trace(VulkanSceneClass& cls);

// _debug_turbid_samples_vulkan.
void bind_vulkan_turbid_sampling_debug(pybind11::module_& m);
// list_vulkan_devices.
void bind_vulkan_device_list(pybind11::module_& m);

}  // namespace tarn::bindings
