// Per-instance SIF source fields of a Vulkan scene and its thermal mode; each
// setter checks everything before it changes anything.
#include <algorithm>
#include <initializer_list>
#include <limits>
#include <stdexcept>

#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {
namespace {

// Whether `size` equals the product of the factors, multiplied in 64 bits; a
// product beyond 64 bits matches no length.
bool is_product(std::size_t size, std::initializer_list<uint64_t> factors) {
    // Factors {2, 3, 4} match a size of 24. Once a zero factor is reached the product stays 0, so
    // later factors cannot overflow and only an empty array matches.
    uint64_t product = 1;
    for (const uint64_t f : factors) {
        // Dividing the limit by f tests for overflow before multiplying, as an unsigned product
        // would wrap silently. The zero test guards the division.
        if (f != 0 && product > std::numeric_limits<uint64_t>::max() / f) return false;
        product *= f;
    }
    return size == product;
}

}  // namespace

// The wavelengths are checked and stored even when thermal mode is being switched off. The dirty
// flag is needed because the thermal flag is an input of the material compile.
void VulkanSceneManager::set_thermal_mode(bool enabled, const std::vector<float>& wavelengths) {
    backend::require_all_positive("band wavelengths", wavelengths.data(), wavelengths.size());
    band_wavelengths_ = wavelengths;
    modes_.set_thermal(enabled);
    fields_dirty_ = true;
}

void VulkanSceneManager::set_instance_sif_source_fields(const InstanceSifSourceFields& fields, int32_t n_sif_bands) {
    const int64_t b = n_sif_bands, s = fields.spatial_cell_stride, t = fields.orientation_theta_bins,
                  f = fields.orientation_phi_bins;
    // Tested while still signed: after the casts below, a negative dimension would look like a
    // huge positive one.
    if (b <= 0 || s <= 0 || t <= 0 || f <= 0)
        throw std::invalid_argument("Vulkan instance SIF source fields: dimensions must be positive");
    const auto n = static_cast<uint64_t>(num_instances());
    const auto ub = static_cast<uint64_t>(b), us = static_cast<uint64_t>(s), ut = static_cast<uint64_t>(t),
               uf = static_cast<uint64_t>(f);
    // With 2 cells, 3 bands, 4 instances, 5 theta and 6 phi bins, the spatial array holds 24
    // values, the orientation array 360 and the joint array 720. A scene without instances accepts
    // only empty arrays.
    if (!is_product(fields.spatial_spectra.size(), {us, ub, n}))
        throw std::invalid_argument("Vulkan instance SIF spatial spectra size mismatch");
    if (!is_product(fields.orientation_spectra.size(), {ub, n, uf, ut}))
        throw std::invalid_argument("Vulkan instance SIF orientation spectra size mismatch");
    if (!is_product(fields.joint_spectra.size(), {us, ub, n, uf, ut}))
        throw std::invalid_argument("Vulkan instance SIF joint spectra size mismatch");
    // The joint length has already been checked against the dimensions, so equality with it is
    // enough.
    if (fields.direct_joint_spectra.size() != fields.joint_spectra.size())
        throw std::invalid_argument("Vulkan instance SIF direct joint spectra size mismatch");
    if (!is_product(fields.bounds_min.size(), {3, n}) || !is_product(fields.bounds_max.size(), {3, n}) ||
        !is_product(fields.grid_dims.size(), {3, n}))
        throw std::invalid_argument("Vulkan instance SIF bounds / grid dims size mismatch");
    // Runs once all lengths are known to agree with the dimensions, and still before the scene's
    // state is touched.
    check_instance_sif_source_values(fields, "Vulkan");
    state_.instance_sif_sources = fields;
    // Both counts in the stored copy are overwritten with the ones the lengths were checked
    // against, whatever the caller's struct held.
    state_.instance_sif_sources.instance_count = num_instances();
    state_.instance_sif_sources.band_count = n_sif_bands;
    state_.n_sif_bands = n_sif_bands;
}

// Only the source fields are cleared; the band count kept beside them in state_ is not reset here.
void VulkanSceneManager::clear_instance_sif_source_fields() { state_.instance_sif_sources.clear(); }

}  // namespace tarn::vulkan
