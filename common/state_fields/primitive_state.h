#pragma once
// Per-primitive and per-instance state attached to a CPU scene by processes
// and the host: temperatures, emissivities, fluorescence, and the thermal and
// SIF source state of turbid crowns.

#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

struct InstanceTurbidThermalState {
    std::vector<float> temperature_sunlit, temperature_shaded, sunlit_fraction, emissivity;  // one per instance

    void clear() noexcept {
        temperature_sunlit.clear();
        temperature_shaded.clear();
        sunlit_fraction.clear();
        emissivity.clear();
    }
};

// SIF sources of instances on a grid of cells and orientation bins.
struct InstanceSifSourceFields {
    std::vector<float> spatial_spectra;       // B*N*S, band-major
    std::vector<float> orientation_spectra;   // B*N*T*F
    std::vector<float> joint_spectra;         // B*N*S*T*F
    std::vector<float> direct_joint_spectra;  // B*N*S*T*F
    std::vector<float> bounds_min, bounds_max;  // 3*N
    std::vector<int32_t> grid_dims;             // 3*N, product per instance at most S
    int32_t spatial_cell_stride = 0;            // S
    int32_t orientation_theta_bins = 0;         // T
    int32_t orientation_phi_bins = 0;           // F
    int32_t instance_count = 0;                 // N and B the arrays were laid out with
    int32_t band_count = 0;

    void clear() noexcept { *this = InstanceSifSourceFields{}; }
};

// Band-major arrays are laid out with the element count of the moment they
// were set; once instances are added that layout no longer matches, so every
// reader asks for the arrays through the accessors below, which treat an array
// whose counts differ from the scene's as absent. Temperatures and
// emissivities hold one value per primitive: an added instance numbers its
// primitives after the others, so each published value still belongs to its
// primitive, and a run reads it there (the primitives added since read none).
struct PrimitiveState {
    uint64_t process_state_revision = 0;  // advanced before each publication, never reset
    int32_t fluorescence_matrix_set_id = -1;
    bool sif_sources_preassembled = false;
    std::vector<float> temperatures;  // P values, or empty
    std::vector<float> emissivities;  // P values, or empty
    std::vector<float> sif_spectra;   // normal-face block then reverse-face block, each B*P band-major
    int32_t sif_primitive_count = 0;  // P the spectra were laid out with
    int32_t n_sif_bands = 0;          // shared by the primitive and instance SIF spectra
    InstanceTurbidThermalState instance_thermal;
    std::vector<float> instance_sif_spectra;  // B*N
    int32_t instance_sif_instance_count = 0;
    int32_t instance_sif_band_count = 0;
    InstanceSifSourceFields instance_sif_sources;

    // P emissivities, each in [0, 1]. std::invalid_argument "<backend>
    // primitive emissivity count must equal n_primitives()" or the value rule
    // of "emissivities"; nothing changes on failure.
    void set_emissivities(const std::vector<float>& values, int32_t primitives, const std::string& backend);

    // One value per instance in each array: temperatures as passed (an
    // instance emits only where both emit: emitting_temperature), sunlit fraction
    // finite (clamped to [0, 1] where it is read), emissivity finite and at
    // most 1 (negative: the material's emissivity of each band).
    // std::invalid_argument
    // "<backend> instance turbid thermal state: every array length must equal
    // num_instances()" or the value rule of the array; nothing changes on
    // failure.
    void set_instance_thermal(InstanceTurbidThermalState thermal, int32_t instances, const std::string& backend);

    // Bookkeeping after a publication succeeded; the checks are the caller's.
    void record_preassembled_sif(const std::vector<float>& normal_face, const std::vector<float>& reverse_face,
                                 int32_t primitives, int32_t bands);
    void record_fluorescence_state(int32_t bands, int32_t matrix_set_id) noexcept;
    void record_cleared_sif() noexcept;

    // B values per instance, band-major, each finite and >= 0.
    // std::invalid_argument "<backend> instance SIF band count must be
    // positive", "<backend> instance SIF spectrum size must equal bands *
    // num_instances()" or the value rule of "spectra".
    void set_instance_sif_spectra(const std::vector<float>& spectra, int32_t bands, int32_t instances,
                                  const std::string& backend);
    void clear_instance_sif_spectra() noexcept;

    // The published temperatures or emissivities, null when none; they hold
    // for primitives 0 to published_count - 1.
    static const float* published(const std::vector<float>& values) noexcept {
        return values.empty() ? nullptr : values.data();
    }
    static int32_t published_count(const std::vector<float>& values) noexcept {
        return static_cast<int32_t>(values.size());
    }

    // Arrays usable with the scene's current counts, or null. The primitive
    // SIF spectra are read with the shared SIF band count, so spectra laid
    // out with another (instance spectra of other bands set since) count as
    // absent; instance SIF arrays are read with the band count stored beside
    // them.
    const float* current_sif_spectra(int32_t primitives) const noexcept {
        return !sif_spectra.empty() && sif_primitive_count == primitives && n_sif_bands > 0 &&
                       sif_spectra.size() == 2 * static_cast<uint64_t>(n_sif_bands) * static_cast<uint64_t>(primitives)
                   ? sif_spectra.data()
                   : nullptr;
    }
    const InstanceTurbidThermalState* current_instance_thermal(int32_t instances) const noexcept {
        return sized(instance_thermal.temperature_sunlit, instances) != nullptr ? &instance_thermal : nullptr;
    }
    const float* current_instance_sif_spectra(int32_t instances) const noexcept {
        return !instance_sif_spectra.empty() && instance_sif_instance_count == instances ? instance_sif_spectra.data()
                                                                                        : nullptr;
    }
    const InstanceSifSourceFields* current_instance_sif_sources(int32_t instances) const noexcept {
        const InstanceSifSourceFields& f = instance_sif_sources;
        return f.spatial_cell_stride > 0 && f.instance_count == instances ? &f : nullptr;
    }

private:
    static const float* sized(const std::vector<float>& v, int32_t count) noexcept {
        return !v.empty() && v.size() == static_cast<std::size_t>(count) ? v.data() : nullptr;
    }
};

// The values of instance SIF source fields whose array lengths the caller
// has checked: every instance grid has positive extents whose product is at
// most the cell stride (else std::invalid_argument "<backend> instance SIF
// source fields: invalid instance grid"), spectra are finite and >= 0 and the
// bounds are world coordinates.
void check_instance_sif_source_values(const InstanceSifSourceFields& fields, const std::string& backend);

}  // namespace tarn
