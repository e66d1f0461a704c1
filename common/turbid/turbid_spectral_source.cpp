/*
 * Builds turbid fields that carry emission spectra, thermal or fluorescent, on a staged copy of
 * the scene's field store. Both stage functions check the host arrays, build the field, write the
 * source's inputs into it, raise its revision and then integrate the state's per-sample emission
 * over the field's cells. The inputs must be in the field before the integration, because the
 * emission objects read wavelengths, emissivities and matrices from it by reference. The spectra
 * are not computed here when the state lives on a device or when the scene assembles its fields at
 * commit. The scene is only read, so a throw at any step leaves it as it was.
 */
#include "common/turbid/turbid_spectral_source.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/illumination/planck_radiance.h"
#include "common/turbid/owned_turbid_state.h"
#include "common/turbid/turbid_field_tree.h"
#include "common/validation/emitting_temperatures.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

using turbid::TurbidWorkflowStage;

[[noreturn]] void fail(const std::string& message) { throw std::invalid_argument(message); }

// One comparison rejects both bad cases: an infinity exceeds FLT_MAX, and a NaN compares false.
bool finite_float(float v) { return std::fabs(v) <= FLT_MAX; }

// The field keeps its own copy, so it does not depend on the host's arrays after staging.
std::vector<float> copy_of(const TurbidFloatArrayView& a) { return {a.data, a.data + a.element_count()}; }

void raise_revision(OwnedTurbidField& field) {
    // Tested before the increment, since an unsigned revision would wrap to 0 and look older than
    // every earlier one.
    if (field.field_revision == std::numeric_limits<uint64_t>::max()) {
        throw std::overflow_error("Turbid field revision overflow");
    }
    ++field.field_revision;
}

// The front and back emission of one sample (leaf area included), per band.
class SampleEmission {
public:
    virtual ~SampleEmission() = default;
    virtual uint64_t bands() const = 0;
    // `front` and `back` must each have room for bands() values. `sample` indexes the resident's
    // accepted samples and the state's per-sample vectors alike.
    virtual void emit(std::size_t sample, double leaf_area, double* front, double* back) const = 0;
};

// Leaves emit alike from both faces: a Planck mix of the sunlit and shaded temperatures. The
// object holds references only, so the field and the state must outlive it.
class ThermalEmission final : public SampleEmission {
public:
    ThermalEmission(const OwnedTurbidField& field, const OwnedTurbidState& state) : field_(field), state_(state) {}
    uint64_t bands() const override { return field_.spectral_wavelengths.size(); }
    void emit(std::size_t s, double w, double* front, double* back) const override {
        const double p = state_.p_sun[s];
        const double sunlit = state_.sunlit[TurbidStateField::kTemperature][s];
        const double shaded = state_.shaded[TurbidStateField::kTemperature][s];
        const std::vector<float>& e = field_.thermal_emissivity;
        for (uint64_t i = 0; i < bands(); ++i) {
            const double lambda = field_.spectral_wavelengths[i];
            // A single emissivity serves every band; otherwise the list runs parallel to the
            // wavelengths.
            const double epsilon = e.size() == 1 ? e[0] : e[i];
            // The sunlit fraction weights the two radiances, not the temperatures, because Planck
            // radiance is not linear in temperature. With p = 0.25, a quarter of the sunlit
            // radiance is added to three quarters of the shaded one.
            front[i] = back[i] = w * epsilon *
                                 (p * planck_spectral_radiance(lambda, sunlit) +
                                  (1.0 - p) * planck_spectral_radiance(lambda, shaded));
        }
    }

private:
    const OwnedTurbidField& field_;
    const OwnedTurbidState& state_;
};

// Turns each sample's absorbed excitation spectrum into emission through the field's two matrices.
// The scratch vectors get their size in the constructor, so the field must already hold its
// excitation wavelengths by then.
class SifEmission final : public SampleEmission {
public:
    SifEmission(const OwnedTurbidField& field, const OwnedTurbidState& state)
        : field_(field), state_(state), top_(field.sif_excitation_wavelengths.size()),
          bottom_(field.sif_excitation_wavelengths.size()) {}
    uint64_t bands() const override { return field_.spectral_wavelengths.size(); }
    void emit(std::size_t s, double w, double* front, double* back) const override {
        const double p = state_.p_sun[s];
        // The exact comparison is sound because -1 has an exact float form and the other accepted
        // overrides lie in [0, 1]. An override replaces the sunlit and the shaded yield alike.
        const bool own = field_.static_yield_override == -1.0f;
        const double ys = own ? state_.sunlit[TurbidStateField::kPhiF][s] : field_.static_yield_override;
        const double yh = own ? state_.shaded[TurbidStateField::kPhiF][s] : field_.static_yield_override;
        const TurbidRadiationSpectrum& r = state_.spectrum;
        const std::size_t nx = top_.size();
        for (std::size_t j = 0; j < nx; ++j) {
            // The state's spectra are stored sample after sample, nx bands each: with nx = 10,
            // band 3 of sample 2 is element 23.
            const std::size_t k = s * nx + j;
            // Yield times absorption, weighted by the sunlit and shaded fractions. With both
            // yields 0.02, p = 0.25, 40 absorbed sunlit and 8 shaded, the sum is 0.2 + 0.12 =
            // 0.32.
            top_[j] = ys * p * r.sunlit_top[k] + yh * (1.0 - p) * r.shaded_top[k];
            bottom_[j] = ys * p * r.sunlit_bottom[k] + yh * (1.0 - p) * r.shaded_bottom[k];
        }
        for (uint64_t i = 0; i < bands(); ++i) {
            // Row i of each matrix holds the nx excitation factors of emission band i.
            const float* m1 = field_.sif_matrix_first.data() + i * nx;
            const float* m2 = field_.sif_matrix_second.data() + i * nx;
            double f = 0.0, b = 0.0;
            for (std::size_t j = 0; j < nx; ++j) {
                // The matrices swap roles between the faces. For one band with top 2, bottom 1, m1
                // = 0.1 and m2 = 0.3, the front gets 0.6 + 0.1 = 0.7 and the back 0.2 + 0.3 = 0.5.
                f += top_[j] * m2[j] + bottom_[j] * m1[j];
                b += top_[j] * m1[j] + bottom_[j] * m2[j];
            }
            front[i] = w * f;
            back[i] = w * b;
        }
    }

private:
    const OwnedTurbidField& field_;
    const OwnedTurbidState& state_;
    // Mutable because emit() is const yet overwrites them on each call, so one object must not
    // serve two threads at once.
    mutable std::vector<double> top_, bottom_;  // per excitation band, reused sample after sample
};

// Leaf-area means of the emission per (cell, bin, band). Each sample is
// added along its path from its owner's root to its deepest cell, the cells
// whose codes are prefixes of its own, so each sum equals the bin's.
void integrate_spectra(OwnedTurbidField& field, const TurbidDomainStorage::Resident& resident,
                       const SampleEmission& emission) {
    const uint64_t n = emission.bands();
    // The sizes go through the checked products before anything is allocated, so cells times bins
    // times bands cannot wrap to a small buffer that the loops below would overrun.
    const uint64_t rows = checked_size_product(field.cells.size(), kTurbidFieldBins, "Turbid spectral field");
    const uint64_t total = checked_size_product3(field.cells.size(), kTurbidFieldBins, n, "Turbid spectral field");
    require_native_index(total, "Turbid spectral field");

    // Sums are kept in double and narrowed to float only after the division, so many small samples
    // are not lost against a large running total.
    std::vector<double> front(total), back(total), weight(rows);
    std::vector<double> sample_front(n), sample_back(n);
    const TurbidFieldTree tree(field);
    const turbid::TurbidLeafAreaSampleSet& accepted = resident.accepted;
    for (uint64_t o = 0; o < field.owner_keys.size(); ++o) {
        // The offsets delimit a half-open range per owner, so an owner without samples has equal
        // offsets and is skipped. The field's owners must be in the same order as the resident's.
        for (uint64_t s = accepted.owner_offsets[o]; s < accepted.owner_offsets[o + 1]; ++s) {
            const turbid::TurbidLeafAreaSample& sample = accepted.samples[s];
            const auto bin = static_cast<uint64_t>(
                turbid_field_orientation_bin(sample.normal[0], sample.normal[1], sample.normal[2]));
            const double w = sample.weight;
            // Evaluated once per sample and reused for each cell on its path, since the emission
            // does not depend on the cell.
            emission.emit(s, w, sample_front.data(), sample_back.data());
            const TurbidFieldCoordinates q = quantise_turbid_field_position(sample.position.data(), field.owner_bounds[o]);
            tree.descend(o, q, [&](uint64_t cell) {
                // A row is one (cell, bin) pair and holds n consecutive bands: with n = 4, row 5
                // covers elements 20 to 23. The weight is stored once per row.
                const uint64_t row = cell * kTurbidFieldBins + bin;
                weight[row] += w;
                for (uint64_t i = 0; i < n; ++i) {
                    front[row * n + i] += sample_front[i];
                    back[row * n + i] += sample_back[i];
                }
            });
        }
    }
    field.spectral_source_front.assign(total, 0.0f);
    field.spectral_source_back.assign(total, 0.0f);
    for (uint64_t row = 0; row < rows; ++row) {
        // A bin no leaf area fell into keeps its zero spectrum instead of dividing by zero.
        if (!(weight[row] > 0.0)) continue;
        for (uint64_t i = 0; i < n; ++i) {
            // The emission already contains the leaf area, so dividing by the summed area gives
            // the mean. Areas 1 and 3 emitting 2 and 4 per unit area give (2 + 12) / 4 = 3.5.
            field.spectral_source_front[row * n + i] = static_cast<float>(front[row * n + i] / weight[row]);
            field.spectral_source_back[row * n + i] = static_cast<float>(back[row * n + i] / weight[row]);
        }
    }
}

// A copy of the scene's fields with the state's field built into it under
// the source's channels, and that field.
OwnedTurbidField& build_source_field(TurbidFieldStage& stage, const TurbidSceneResidency& scene,
                                     const turbid::TurbidStateToken& token, TurbidStateField source,
                                     TurbidStateField direct, uint64_t budget) {
    // The returned reference points into this copy, so the stage must outlive its use.
    stage.fields = scene.fields;
    const TurbidFieldToken built = stage.fields.build_field(scene.domains, scene.states, token,
                                                            {source, direct, direct}, budget, true,
                                                            pending_turbid_field_topology(scene));
    return stage.fields.fields.at(built.field_id);
}

// The spectra of a host state; a device state leaves them to its device. A
// scene that assembles its fields when committing computes them there, on
// its device, over the cells the assembly produced.
void integrate_or_flag(OwnedTurbidField& field, const TurbidSceneResidency& scene, const OwnedTurbidState& state,
                       const SampleEmission& emission) {
    // The flag is stored in the field, so it travels with the stage to the commit.
    if (state.device_resident) {
        field.device_spectral_source_required = true;
        return;
    }
    if (pending_turbid_field_topology(scene) != nullptr) return;
    integrate_spectra(field, scene.domains.resident(state.domain_id), emission);
}

}  // namespace

uint64_t TurbidFloatArrayView::element_count() const {
    // Starting from 1 makes an empty shape count as one element; the stage functions check the
    // number of dimensions before they copy.
    uint64_t count = 1;
    for (const uint64_t extent : shape) count *= extent;  // the host's arrays fit memory
    return count;
}

void validate_spectral_axis(const TurbidFloatArrayView& axis, const char* name, bool bounded) {
    // The shape is settled before any element is read.
    if (axis.shape.size() != 1 || axis.shape[0] == 0) fail(std::string(name) + " must be a non-empty one-dimensional array");
    for (uint64_t i = 0; i < axis.shape[0]; ++i) {
        const float x = axis.data[i];
        // The comparisons are negated so that a value that fails to compare is rejected too.
        if (!finite_float(x) || !(x > 0.0f) || (bounded && !(x <= 1.0f))) {
            fail(std::string(name) + " contains a value outside its domain");
        }
        // Equal neighbours fail as well: 500, 500 is refused. Emissivities are exempt, as they
        // need no order.
        if (!bounded && i > 0 && !(x > axis.data[i - 1])) fail(std::string(name) + " must be strictly increasing");
    }
}

TurbidFieldStage stage_turbid_thermal_source(const TurbidSceneResidency& scene, const TurbidThermalSourceInputs& in) {
    if (in.state.stage != TurbidWorkflowStage::kStaticPhysiology &&
        in.state.stage != TurbidWorkflowStage::kEnergyBalance) {
        fail("Turbid thermal source requires a temperature-bearing static physiology or energy_balance state token");
    }
    validate_spectral_axis(in.wavelengths, "thermal wavelengths", false);
    validate_spectral_axis(in.emissivity, "thermal emissivity", true);
    if (in.emissivity.shape[0] != 1 && in.emissivity.shape[0] != in.wavelengths.shape[0]) {
        fail("thermal emissivity must be scalar or match wavelength count");
    }

    TurbidFieldStage stage;
    OwnedTurbidField& field = build_source_field(stage, scene, in.state, TurbidStateField::kTemperature,
                                                 TurbidStateField::kTemperature, in.memory_budget);
    // Everything the other kind of source would use is cleared below, since the field built above
    // may not start out blank.
    field.spectral_source_kind = kTurbidThermalSource;
    field.spectral_wavelengths = copy_of(in.wavelengths);
    field.thermal_emissivity = copy_of(in.emissivity);
    field.sif_excitation_wavelengths.clear();
    field.sif_matrix_first.clear();
    field.sif_matrix_second.clear();
    field.static_yield_override = -1.0f;
    // The revision rises before field.token() is taken at the end, so the returned token names the
    // field with its source inputs.
    raise_revision(field);
    const OwnedTurbidState& state = scene.states.resolve(field.state, scene.domains);
    // The leaves emit from the state's temperatures: none hotter than the
    // hottest that emits, by the rule of every emission (a state held on a
    // device alone has no values here to read).
    const std::vector<float>& sunlit = state.sunlit[TurbidStateField::kTemperature];
    const std::vector<float>& shaded = state.shaded[TurbidStateField::kTemperature];
    // The two size tests stop the loop at the shorter vector, so a state with empty host vectors
    // passes without a read.
    for (std::size_t k = 0; k < sunlit.size() && k < shaded.size(); ++k) {
        const float both[2] = {sunlit[k], shaded[k]};
        validation::require_emitting_temperatures(both, 2, [&](std::size_t side) {
            return "turbid state sample " + std::to_string(k) + (side == 0 ? " sunlit" : " shaded") + " temperature";
        });
    }
    // The temporary emission object lives until the call returns, which is as long as its
    // references are needed.
    integrate_or_flag(field, scene, state, ThermalEmission(field, state));
    stage.token = stage.fields.resolve(field.token(), scene.domains, scene.states).token();
    return stage;
}

TurbidFieldStage stage_turbid_sif_source(const TurbidSceneResidency& scene, const TurbidSifSourceInputs& in) {
    if (in.state.stage != TurbidWorkflowStage::kStaticPhysiology) {
        fail("Turbid SIF source requires a static physiology state token");
    }
    validate_spectral_axis(in.emission_wavelengths, "SIF emission wavelengths", false);
    validate_spectral_axis(in.excitation_wavelengths, "SIF excitation wavelengths", false);
    const uint64_t ne = in.emission_wavelengths.shape[0], nx = in.excitation_wavelengths.shape[0];
    // Both shapes are checked before either matrix is read, because the value loop below indexes
    // ne * nx elements of each.
    for (const TurbidFloatArrayView* m : {&in.first_matrix, &in.second_matrix}) {
        if (m->shape.size() != 2 || m->shape[0] != ne || m->shape[1] != nx) {
            fail("SIF matrices must have shape [emission, excitation]");
        }
    }
    for (const TurbidFloatArrayView* m : {&in.first_matrix, &in.second_matrix}) {
        for (uint64_t k = 0; k < ne * nx; ++k) {
            if (!finite_float(m->data[k]) || m->data[k] < 0.0f) fail("SIF matrices must be finite and non-negative");
        }
    }
    const double y = in.static_yield_override;
    if (!std::isfinite(y) || !(y == -1.0 || (y >= 0.0 && y <= 1.0))) {
        fail("static SIF yield override must be -1 or in [0, 1]");
    }

    TurbidFieldStage stage;
    // The yield is the source channel and the absorbed light fills both direct channels, whereas
    // the thermal source uses temperature for all three.
    OwnedTurbidField& field = build_source_field(stage, scene, in.state, TurbidStateField::kPhiF,
                                                 TurbidStateField::kApar, in.memory_budget);
    field.spectral_source_kind = kTurbidSifSource;
    field.spectral_wavelengths = copy_of(in.emission_wavelengths);
    field.thermal_emissivity.clear();
    field.sif_excitation_wavelengths = copy_of(in.excitation_wavelengths);
    field.sif_matrix_first = copy_of(in.first_matrix);
    field.sif_matrix_second = copy_of(in.second_matrix);
    field.static_yield_override = static_cast<float>(y);
    raise_revision(field);
    const OwnedTurbidState& state = scene.states.resolve(field.state, scene.domains);
    if (!state.device_resident) {
        // Bands with the same count but other wavelengths would be mixed into
        // the wrong excitation bins.
        const std::vector<float>& bands = state.spectrum.wavelengths;
        bool matching = !bands.empty() && bands.size() == nx;
        for (uint64_t j = 0; matching && j < nx; ++j) {
            const double expected = field.sif_excitation_wavelengths[j];
            // The tolerance is relative: at 500 nm it is 0.0005 nm, so 500.0003 matches and
            // 500.001 does not.
            matching = std::fabs(static_cast<double>(bands[j]) - expected) <= 1e-6 * std::fabs(expected);
        }
        if (!matching) fail("Turbid SIF source requires matching resident radiation bands");
    }
    // SifEmission sizes its scratch from the excitation wavelengths stored above, so it is
    // constructed only now.
    integrate_or_flag(field, scene, state, SifEmission(field, state));
    stage.token = stage.fields.resolve(field.token(), scene.domains, scene.states).token();
    return stage;
}

}  // namespace tarn::backend
