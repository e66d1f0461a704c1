// Per-primitive and per-instance state of a Vulkan scene and the thermal and
// SIF-only modes. Setters check and publish into a copy of the state-field
// adapter and install it only when every step succeeded; a raised state-field
// revision makes the next compile fold the published fields in.
#include <algorithm>
#include <initializer_list>
#include <limits>
#include <stdexcept>

#include "common/state_fields/primitive_fluorescence_publication.h"
#include "common/state_fields/primitive_temperature_publication.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {
namespace {

bool has_length(const std::vector<float>& v, uint64_t n) { return v.size() == n; }

// Whether `size` equals the product of the factors, multiplied in 64 bits; a
// product beyond 64 bits matches no length.
bool is_product(std::size_t size, std::initializer_list<uint64_t> factors) {
    uint64_t product = 1;
    for (const uint64_t f : factors) {
        if (f != 0 && product > std::numeric_limits<uint64_t>::max() / f) return false;
        product *= f;
    }
    return size == product;
}

}  // namespace

// Publishes through `publish` into a copy, then installs it with the next revision.
template <class Publish>
void publish_state_fields(ProcessStateFieldAdapter& adapter, PrimitiveState& state, Publish&& publish) {
    ProcessStateFieldAdapter staged = adapter;
    publish(staged, state.process_state_revision + 1);
    adapter = std::move(staged);
    ++state.process_state_revision;
}

void VulkanSceneManager::set_thermal_mode(bool enabled, const std::vector<float>& wavelengths) {
    backend::require_all_positive("band wavelengths", wavelengths.data(), wavelengths.size());
    band_wavelengths_ = wavelengths;
    modes_.set_thermal(enabled);
    fields_dirty_ = true;
}

void VulkanSceneManager::set_primitive_temperatures(const std::vector<float>& temperatures) {
    const int32_t p = n_primitives();
    if (!has_length(temperatures, static_cast<uint64_t>(p)))
        throw std::invalid_argument("Vulkan primitive temperature count must equal n_primitives()");
    publish_state_fields(process_state_fields_, state_, [&](ProcessStateFieldAdapter& a, uint64_t revision) {
        publish_primitive_temperatures(a, p, temperatures, revision);
    });
    state_.temperatures = temperatures;
}

void VulkanSceneManager::clear_primitive_temperatures() {
    publish_state_fields(process_state_fields_, state_,
                         [](ProcessStateFieldAdapter& a, uint64_t) { a.clear(ProcessStateFieldSlot::Temperature); });
    state_.temperatures.clear();
}

void VulkanSceneManager::set_primitive_emissivities(const std::vector<float>& emissivities) {
    state_.set_emissivities(emissivities, n_primitives(), "Vulkan");
}

void VulkanSceneManager::set_primitive_sif_spectra_sided(const std::vector<float>& normal_face,
                                                         const std::vector<float>& reverse_face, int32_t n_sif_bands) {
    const int32_t p = n_primitives();
    check_sided_sif_spectra(normal_face, reverse_face, n_sif_bands, p, "Vulkan");
    publish_state_fields(process_state_fields_, state_, [&](ProcessStateFieldAdapter& a, uint64_t revision) {
        publish_preassembled_primitive_fluorescence_sources(a, p, n_sif_bands, normal_face, reverse_face, revision);
    });
    state_.record_preassembled_sif(normal_face, reverse_face, p, n_sif_bands);
}

void VulkanSceneManager::set_primitive_sif_spectra(const std::vector<float>& spectra, int32_t n_sif_bands) {
    set_primitive_sif_spectra_sided(spectra, spectra, n_sif_bands);
}

void VulkanSceneManager::set_primitive_fluorescence_state_sided(
    const std::vector<float>& normal_face, const std::vector<float>& reverse_face, int32_t n_sif_bands,
    const std::vector<float>& apar, int32_t n_apar_bands, const std::vector<float>& absorption_partition,
    const std::vector<float>& fluorescence_yield, int32_t matrix_set_id) {
    PrimitiveFluorescenceStatePublication publication =
        fluorescence_state_publication(n_primitives(), normal_face, reverse_face, n_sif_bands, apar, n_apar_bands,
                                       absorption_partition, fluorescence_yield, matrix_set_id);
    publish_state_fields(process_state_fields_, state_, [&](ProcessStateFieldAdapter& a, uint64_t revision) {
        publish_primitive_fluorescence_state(a, std::move(publication), revision);
    });
    state_.record_fluorescence_state(n_sif_bands, matrix_set_id);
}

void VulkanSceneManager::clear_primitive_sif_spectra() {
    publish_state_fields(process_state_fields_, state_, [](ProcessStateFieldAdapter& a, uint64_t) {
        for (ProcessStateFieldSlot slot : {ProcessStateFieldSlot::Apar, ProcessStateFieldSlot::AbsorptionPartition,
                                           ProcessStateFieldSlot::FluorescenceYield,
                                           ProcessStateFieldSlot::SifNormalFace, ProcessStateFieldSlot::SifReverseFace})
            a.clear(slot);
    });
    state_.record_cleared_sif();
}

void VulkanSceneManager::set_instance_sif_source_fields(const InstanceSifSourceFields& fields, int32_t n_sif_bands) {
    const int64_t b = n_sif_bands, s = fields.spatial_cell_stride, t = fields.orientation_theta_bins,
                  f = fields.orientation_phi_bins;
    if (b <= 0 || s <= 0 || t <= 0 || f <= 0)
        throw std::invalid_argument("Vulkan instance SIF source fields: dimensions must be positive");
    const auto n = static_cast<uint64_t>(num_instances());
    const auto ub = static_cast<uint64_t>(b), us = static_cast<uint64_t>(s), ut = static_cast<uint64_t>(t),
               uf = static_cast<uint64_t>(f);
    if (!is_product(fields.spatial_spectra.size(), {us, ub, n}))
        throw std::invalid_argument("Vulkan instance SIF spatial spectra size mismatch");
    if (!is_product(fields.orientation_spectra.size(), {ub, n, uf, ut}))
        throw std::invalid_argument("Vulkan instance SIF orientation spectra size mismatch");
    if (!is_product(fields.joint_spectra.size(), {us, ub, n, uf, ut}))
        throw std::invalid_argument("Vulkan instance SIF joint spectra size mismatch");
    if (fields.direct_joint_spectra.size() != fields.joint_spectra.size())
        throw std::invalid_argument("Vulkan instance SIF direct joint spectra size mismatch");
    if (!is_product(fields.bounds_min.size(), {3, n}) || !is_product(fields.bounds_max.size(), {3, n}) ||
        !is_product(fields.grid_dims.size(), {3, n}))
        throw std::invalid_argument("Vulkan instance SIF bounds / grid dims size mismatch");
    check_instance_sif_source_values(fields, "Vulkan");
    state_.instance_sif_sources = fields;
    state_.instance_sif_sources.instance_count = num_instances();
    state_.instance_sif_sources.band_count = n_sif_bands;
    state_.n_sif_bands = n_sif_bands;
}

void VulkanSceneManager::clear_instance_sif_source_fields() { state_.instance_sif_sources.clear(); }

}  // namespace tarn::vulkan
