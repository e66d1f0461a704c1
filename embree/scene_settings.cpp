// Settings setters of the CPU scene.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/scene/table_entry.h"
#include "common/validation/value_rules.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

void EmbreeSceneManager::set_sky(int32_t spectral_offset) { sky_.select_uniform(spectral_offset); }

void EmbreeSceneManager::set_directional_sky(int32_t spectral_offset) { sky_.select_directional(spectral_offset); }

void EmbreeSceneManager::set_hw_sky(int32_t spectral_offset, float3 sun) { sky_.select_hosek_wilkie(spectral_offset, sun); }

void EmbreeSceneManager::set_emitter(int32_t type, float3 direction, int32_t spectral_offset) {
    emitter_.set(type, direction, spectral_offset);
}

// An empty update returns before the range check, so it passes with any offset and leaves the
// cached sampling weights in place.
void EmbreeSceneManager::update_spectral_params(int32_t offset, const std::vector<float>& values) {
    if (values.empty()) return;
    const auto size = static_cast<int64_t>(spectral_params_.size());
    // The check runs before the copy, so a rejected update changes neither the table nor the
    // cache. The message gives a half-open range: 4 values at offset 6 of a table of 8 are
    // reported as [6, 10).
    if (!table_has_block(offset, values.size(), size)) {
        throw std::out_of_range("spectral parameter update [" + std::to_string(offset) + ", " +
                                std::to_string(offset + static_cast<int64_t>(values.size())) +
                                ") lies outside the table of " + std::to_string(size) + " values");
    }
    std::copy(values.begin(), values.end(), spectral_params_.begin() + offset);
    // Cached weights must not outlive the spectral values they may rest on, so each write to the
    // table empties the cache.
    sampling_weight_cache_.clear();
}

void EmbreeSceneManager::set_thermal_mode(bool enabled, const std::vector<float>& wavelengths) {
    // The wavelengths are checked even when the mode is being switched off, and before the first
    // write, so a rejected list leaves mode, wavelengths and cache as they were.
    backend::require_all_positive("band wavelengths", wavelengths.data(), wavelengths.size());
    modes_.set_thermal(enabled);
    band_wavelengths_ = wavelengths;
    sampling_weight_cache_.clear();
}

void EmbreeSceneManager::set_repetitive(int32_t num_repetitions, float scene_x_size, float scene_y_size) {
    repetition_.set(num_repetitions, scene_x_size, scene_y_size);
}

}  // namespace tarn::embree
