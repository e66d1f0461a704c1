#pragma once
// Spectral source fields: a turbid field that also carries, per cell and
// orientation bin, the leaf-area mean emission spectrum of its leaves seen
// from the front and the back of the leaf normal. Thermal sources emit
// Planck radiance of the state's leaf temperatures; SIF sources re-emit the
// state's absorbed shortwave through two fluorescence matrices.

#include <cstdint>
#include <vector>

#include "common/turbid/turbid_field_commit.h"

namespace tarn::backend {

// A float32 array as the host passed it: C-ordered data and one extent per
// dimension.
struct TurbidFloatArrayView {
    const float* data = nullptr;
    std::vector<uint64_t> shape;

    uint64_t element_count() const;
};

// A wavelength axis (`bounded` false: positive, finite, strictly increasing)
// or an emissivity list (`bounded`: each in (0, 1]), one-dimensional and not
// empty. Throws std::invalid_argument naming the array.
void validate_spectral_axis(const TurbidFloatArrayView& axis, const char* name, bool bounded);

struct TurbidThermalSourceInputs {
    turbid::TurbidStateToken state;  // static physiology or energy balance
    TurbidFloatArrayView wavelengths;  // nm
    TurbidFloatArrayView emissivity;   // one for every band, or one per band
    uint64_t memory_budget = 0;
};

struct TurbidSifSourceInputs {
    turbid::TurbidStateToken state;  // static physiology
    TurbidFloatArrayView emission_wavelengths;    // nm
    TurbidFloatArrayView excitation_wavelengths;  // nm, the state's radiation bands
    // [emission][excitation]; the first turns the top face's absorption into
    // back emission, the second into front emission, and the bottom face's
    // the other way round.
    TurbidFloatArrayView first_matrix;
    TurbidFloatArrayView second_matrix;
    double static_yield_override = -1.0;  // -1: the state's own sunlit and shaded yields
    uint64_t memory_budget = 0;
};

// Check every input, build the state's field into a copy of the scene's
// field store with the source's fixed channels, store the inputs in it,
// advance its revision once more and integrate its spectra (a device state
// only flags them for its device). Throws before the scene is touched; the
// caller commits the stage.
TurbidFieldStage stage_turbid_thermal_source(const TurbidSceneResidency& scene, const TurbidThermalSourceInputs& in);

TurbidFieldStage stage_turbid_sif_source(const TurbidSceneResidency& scene, const TurbidSifSourceInputs& in);

}  // namespace tarn::backend
