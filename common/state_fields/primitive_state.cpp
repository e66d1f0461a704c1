#include "common/state_fields/primitive_state.h"

#include <stdexcept>

namespace tarn {

void PrimitiveState::record_preassembled_sif(const std::vector<float>& normal_face,
                                             const std::vector<float>& reverse_face, int32_t primitives,
                                             int32_t bands) {
    sif_spectra = normal_face;
    sif_spectra.insert(sif_spectra.end(), reverse_face.begin(), reverse_face.end());
    sif_primitive_count = primitives;
    n_sif_bands = bands;
    fluorescence_matrix_set_id = 0;
    sif_sources_preassembled = true;
}

void PrimitiveState::record_fluorescence_state(int32_t bands, int32_t matrix_set_id) noexcept {
    sif_spectra.clear();
    sif_primitive_count = 0;
    n_sif_bands = bands;
    sif_sources_preassembled = false;
    fluorescence_matrix_set_id = matrix_set_id;
}

void PrimitiveState::record_cleared_sif() noexcept {
    sif_spectra.clear();
    sif_primitive_count = 0;
    n_sif_bands = 0;
    sif_sources_preassembled = false;
    fluorescence_matrix_set_id = -1;
}

void PrimitiveState::set_instance_sif_spectra(const std::vector<float>& spectra, int32_t bands, int32_t instances,
                                              const std::string& backend) {
    if (bands <= 0) throw std::invalid_argument(backend + " instance SIF band count must be positive");
    if (spectra.size() != static_cast<uint64_t>(bands) * static_cast<uint64_t>(instances))
        throw std::invalid_argument(backend + " instance SIF spectrum size must equal bands * num_instances()");
    instance_sif_spectra = spectra;
    instance_sif_instance_count = instances;
    instance_sif_band_count = bands;
    n_sif_bands = bands;
}

void PrimitiveState::clear_instance_sif_spectra() noexcept {
    instance_sif_spectra.clear();
    n_sif_bands = 0;
}

}  // namespace tarn
