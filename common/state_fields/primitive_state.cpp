/*
 * Checks and stores the values attached to primitives and instances. The setters test sizes and
 * ranges before they assign, so a refused array never replaces an accepted one, while the record
 * functions store what they are given unchecked. Counts are written next to the SIF arrays, and
 * the header's accessors compare them with the scene's to decide whether an array is still usable.
 */
#include "common/state_fields/primitive_state.h"

#include <stdexcept>
#include <utility>

#include "common/validation/value_rules.h"

namespace tarn {

void PrimitiveState::set_emissivities(const std::vector<float>& values, int32_t primitives,
                                      const std::string& backend) {
    // A negative count converts to a huge size that no array has, so it is refused too. With zero
    // primitives an empty array passes, and published() then gives null.
    if (values.size() != static_cast<std::size_t>(primitives))
        throw std::invalid_argument(backend + " primitive emissivity count must equal n_primitives()");
    backend::require_all_in_range("emissivities", values.data(), values.size(), 0.0, 1.0);
    emissivities = values;
}

void PrimitiveState::set_instance_thermal(InstanceTurbidThermalState thermal, int32_t instances,
                                          const std::string& backend) {
    const auto n = static_cast<std::size_t>(instances);
    if (thermal.temperature_sunlit.size() != n || thermal.temperature_shaded.size() != n ||
        thermal.sunlit_fraction.size() != n || thermal.emissivity.size() != n)
        throw std::invalid_argument(backend +
                                    " instance turbid thermal state: every array length must equal num_instances()");
    // The temperatures are stored as passed: an instance emits only where
    // both emit (emitting_temperature). The emission reads the fraction clamped
    // to [0, 1], and a negative emissivity as the material's own in each
    // band; above 1 a crown would emit more than a black body.
    backend::require_all_in_range("sunlit_fraction", thermal.sunlit_fraction.data(), n, backend::kNoLowerBound,
                                  backend::kNoUpperBound);
    backend::require_all_in_range("emissivity", thermal.emissivity.data(), n, backend::kNoLowerBound, 1.0);
    instance_thermal = std::move(thermal);
}

void PrimitiveState::record_preassembled_sif(const std::vector<float>& normal_face,
                                             const std::vector<float>& reverse_face, int32_t primitives,
                                             int32_t bands) {
    // The reverse face follows the normal one: for 2 primitives and 3 bands each face has 6 values
    // and the whole 12, the 2 * 3 * 2 that current_sif_spectra asks for.
    sif_spectra = normal_face;
    sif_spectra.insert(sif_spectra.end(), reverse_face.begin(), reverse_face.end());
    sif_primitive_count = primitives;
    n_sif_bands = bands;
    fluorescence_matrix_set_id = 0;
    sif_sources_preassembled = true;
}

void PrimitiveState::record_fluorescence_state(int32_t bands, int32_t matrix_set_id) noexcept {
    // With the array empty, current_sif_spectra returns null whatever band count is recorded
    // below.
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
    // Tested before the size, since a negative count would become a huge unsigned factor in the
    // product below.
    if (bands <= 0) throw std::invalid_argument(backend + " instance SIF band count must be positive");
    if (spectra.size() != static_cast<uint64_t>(bands) * static_cast<uint64_t>(instances))
        throw std::invalid_argument(backend + " instance SIF spectrum size must equal bands * num_instances()");
    backend::require_all_in_range("spectra", spectra.data(), spectra.size(), 0.0, backend::kNoUpperBound);
    instance_sif_spectra = spectra;
    instance_sif_instance_count = instances;
    instance_sif_band_count = bands;
    // Primitive spectra laid out with another band count now read as absent: 12 values for 2
    // primitives and 3 bands do not match the 16 expected once this is 4.
    n_sif_bands = bands;
}

void PrimitiveState::clear_instance_sif_spectra() noexcept {
    // The instance and band counts stored beside the array keep their old values; the accessor
    // tests for an empty array first.
    instance_sif_spectra.clear();
    n_sif_bands = 0;
}

void check_instance_sif_source_values(const InstanceSifSourceFields& fields, const std::string& backend) {
    const int64_t s = fields.spatial_cell_stride;
    for (std::size_t i = 0; i + 2 < fields.grid_dims.size(); i += 3) {
        // With s = 8 a 3 x 2 x 1 grid passes, as 2 <= 8 / 3 and 1 <= 8 / 6 in whole numbers, while
        // 3 x 2 x 2 fails the last test. The tests short-circuit in order, so no divisor is zero
        // and gx * gy is at most s when it is used.
        const int64_t gx = fields.grid_dims[i], gy = fields.grid_dims[i + 1], gz = fields.grid_dims[i + 2];
        // Divided rather than multiplied: three 32-bit extents can pass 64 bits.
        if (gx < 1 || gy < 1 || gz < 1 || gx > s || gy > s / gx || gz > s / (gx * gy))
            throw std::invalid_argument(backend + " instance SIF source fields: invalid instance grid");
    }
    for (const auto* spectra : {&fields.spatial_spectra, &fields.orientation_spectra, &fields.joint_spectra,
                                &fields.direct_joint_spectra})
        backend::require_all_in_range("SIF source spectra", spectra->data(), spectra->size(), 0.0,
                                      backend::kNoUpperBound);
    backend::require_world_coordinates("bounds_min", fields.bounds_min.data(), fields.bounds_min.size());
    backend::require_world_coordinates("bounds_max", fields.bounds_max.data(), fields.bounds_max.size());
}

}  // namespace tarn
