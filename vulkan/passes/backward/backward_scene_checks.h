#pragma once
// What a backward render requires of its scene, checked before any Buffer or
// pipeline is made. The request itself (products, passes, depth) is checked
// first by the checks every backend shares.

#include "common/geometry/sensor_data.h"

namespace tarn::vulkan {

class VulkanSceneManager;

// Sensor type, image size, and field of view or orthographic extent.
void check_backward_sensor(const backend::SensorData& sensor);

// Built scene, its sensor, band count, materials and a spectral table.
void check_backward_scene(const VulkanSceneManager& scene);

// After the material fields are compiled: band wavelengths for thermal mode
// and textures, the primitive SIF bands, the sun, sky and Hosek-Wilkie
// spectra and the directional sky table inside the spectral table, per
// mesh normals and a supported material whose spectra lie inside it, and
// diffuse optics that conserve energy.
void check_backward_compiled_scene(const VulkanSceneManager& scene);

}  // namespace tarn::vulkan
