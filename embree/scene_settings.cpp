// Settings setters of the CPU scene and the check that keeps every offset
// into the spectral parameter table inside it.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/validation/value_rules.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

void EmbreeSceneManager::set_sky(int32_t spectral_offset) { sky_.select_uniform(spectral_offset); }

void EmbreeSceneManager::set_directional_sky(int32_t spectral_offset) { sky_.select_directional(spectral_offset); }

void EmbreeSceneManager::set_hw_sky(int32_t spectral_offset, float3 sun) { sky_.select_hosek_wilkie(spectral_offset, sun); }

void EmbreeSceneManager::set_emitter(int32_t type, float3 direction, int32_t spectral_offset) {
    emitter_.set(type, direction, spectral_offset);
}

void EmbreeSceneManager::update_spectral_params(int32_t offset, const std::vector<float>& values) {
    if (values.empty()) return;
    const auto size = static_cast<int64_t>(spectral_params_.size());
    if (offset < 0 || offset + static_cast<int64_t>(values.size()) > size) {
        throw std::out_of_range("spectral parameter update [" + std::to_string(offset) + ", " +
                                std::to_string(offset + static_cast<int64_t>(values.size())) +
                                ") lies outside the table of " + std::to_string(size) + " values");
    }
    std::copy(values.begin(), values.end(), spectral_params_.begin() + offset);
    sampling_weight_cache_.clear();
}

void EmbreeSceneManager::set_thermal_mode(bool enabled, const std::vector<float>& wavelengths) {
    backend::require_all_positive("band wavelengths", wavelengths.data(), wavelengths.size());
    modes_.set_thermal(enabled);
    band_wavelengths_ = wavelengths;
    sampling_weight_cache_.clear();
}

void EmbreeSceneManager::set_repetitive(int32_t num_repetitions, float scene_x_size, float scene_y_size) {
    repetition_.set(num_repetitions, scene_x_size, scene_y_size);
}

namespace {

// A block of `per_band` floats per band starting at `offset`; negative offsets select nothing.
void check_block(const char* what, int32_t offset, int64_t per_band, int32_t bands, std::size_t table_size) {
    if (offset < 0) return;
    const int64_t end = static_cast<int64_t>(offset) + per_band * std::max<int64_t>(bands, 0);
    if (end > static_cast<int64_t>(table_size)) {
        throw std::out_of_range(std::string(what) + " spectral offset " + std::to_string(offset) + " with " +
                                std::to_string(bands) + " bands reads past the spectral parameter table of " +
                                std::to_string(table_size) + " values");
    }
}

}  // namespace

void EmbreeSceneManager::check_spectral_references() const {
    const std::size_t n = spectral_params_.size();
    check_block("uniform sky", sky_.uniform_offset, 1, num_bands_, n);
    check_block("directional sky", sky_.directional_offset, kDirectionalSkyFloatsPerBand, num_bands_, n);
    check_block("Hosek-Wilkie sky", sky_.hosek_wilkie_offset, kHosekWilkieFloatsPerBand, num_bands_, n);
    check_block("emitter", emitter_.spectral_offset, 1, num_bands_, n);
    // Irradiance and radiance: a negative value would render as negative light.
    const auto require_light = [&](const char* what, int32_t offset) {
        if (offset >= 0 && num_bands_ > 0)
            backend::require_all_in_range(what, spectral_params_.data() + offset, static_cast<std::size_t>(num_bands_),
                                          0.0, backend::kNoUpperBound);
    };
    require_light("sun irradiance in the spectral table", emitter_.spectral_offset);
    require_light("uniform sky radiance in the spectral table", sky_.uniform_offset);
    for (const OpticalTurbidMediumData& m : media_.media()) {
        if (m.medium_kind == kHomogeneousMediumKind)
            check_block("homogeneous medium", m.homogeneous_spectral_offset, kHomogeneousMediumParameters, num_bands_, n);
    }
}

}  // namespace tarn::embree
