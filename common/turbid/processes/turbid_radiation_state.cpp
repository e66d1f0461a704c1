#include "common/turbid/processes/turbid_radiation_state.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include "common/physiology/absorbed_par.h"
#include "common/turbid/processes/turbid_conditional_state.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

using turbid::TurbidSpan;

[[noreturn]] void refuse(const char* message) { throw std::invalid_argument(message); }

bool holds(const TurbidSpan<float>& values, uint64_t count) {
    return values.count == count && (count == 0 || values.data != nullptr);
}

// Below 0 gives 0, above 1 gives 1, NaN stays NaN.
float clamp_probability(float p) { return p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p); }

// The per-sample sums of one branch over the bands.
struct BranchSums {
    double top = 0.0, bottom = 0.0, par = 0.0, par_total = 0.0;
};

void store(TurbidStateFieldValues& side, std::size_t k, const BranchSums& s) {
    side[TurbidStateField::kAbsorbedSwTop][k] = static_cast<float>(s.top);
    side[TurbidStateField::kAbsorbedSwBottom][k] = static_cast<float>(s.bottom);
    side[TurbidStateField::kAbsorbedSwDirect][k] = static_cast<float>(s.top + s.bottom);
    side[TurbidStateField::kApar][k] = static_cast<float>(s.par);
    side[TurbidStateField::kAparTotal][k] = static_cast<float>(s.par_total);
}

}  // namespace

TurbidStateCandidate assemble_turbid_radiation_state(const TurbidDomainStorage::Resident& resident,
                                                     const OwnedTurbidRadiationRequest& request,
                                                     const TurbidLeafRRTNativeResultView& result) {
    request.validate(resident.request.description);
    const TurbidRadiationRequestView& view = request.view;
    const turbid::TurbidLeafAreaSampleSet& set = resident.accepted;
    const uint64_t n = set.samples.size(), bands = view.band_count;
    const uint64_t cells = checked_size_product(n, bands, "Turbid radiation state");
    if (result.sample_count != n || result.band_count != bands || !holds(result.absorbed_top, cells) ||
        !holds(result.absorbed_bottom, cells) || !holds(result.direct_top, cells) ||
        !holds(result.direct_bottom, cells) || !holds(result.sunlit_probability, n))
        refuse("native Turbid leaf-RRT result shape mismatch");

    TurbidStateCandidate c;
    c.p_sun.assign(result.sunlit_probability.begin(), result.sunlit_probability.end());
    c.sunlit = zero_conditional_state(n);
    c.shaded = zero_conditional_state(n);
    c.stage = turbid::TurbidWorkflowStage::kRadiation;
    c.workflow_revision = view.workflow_revision;
    TurbidRadiationSpectrum& spectrum = c.spectrum;
    spectrum.wavelengths.assign(view.wavelengths, view.wavelengths + bands);
    spectrum.band_widths.assign(view.band_widths, view.band_widths + bands);
    for (std::vector<float>* flux : {&spectrum.sunlit, &spectrum.shaded, &spectrum.sunlit_top, &spectrum.sunlit_bottom,
                                     &spectrum.shaded_top, &spectrum.shaded_bottom})
        flux->assign(static_cast<std::size_t>(cells), 0.0f);

    bool fluxes_valid = true;  // checked as they are written, not in a pass of their own
    for (std::size_t j = 0; j < view.owners.count; ++j) {
        const float* driver = view.absorption_driver_fraction.data + j * bands;
        for (uint64_t k = set.owner_offsets[j]; k < set.owner_offsets[j + 1]; ++k) {
            const float t = clamp_probability(c.p_sun[k]);
            c.p_sun[k] = t;
            BranchSums sunlit, shaded;
            for (uint64_t b = 0; b < bands; ++b) {
                const uint64_t at = b * n + k;
                const double top = result.absorbed_top[at], bottom = result.absorbed_bottom[at];
                const double direct_top = result.direct_top[at], direct_bottom = result.direct_bottom[at];
                // The diffuse remainder of each face once the direct part a
                // sunlit leaf gets is taken out of the face's expected total;
                // a NaN probability gives 0 here and is refused on publication.
                // A NaN total (a leaf without valid optics) stays NaN and is
                // refused with the spectrum instead of reading as no light.
                const double p = std::isnan(top) ? top : std::fmax(top - t * direct_top, 0.0);
                const double s = std::isnan(bottom) ? bottom : std::fmax(bottom - t * direct_bottom, 0.0);
                const double sunlit_total = direct_top + p + direct_bottom + s, shaded_total = p + s;
                const std::size_t e = static_cast<std::size_t>(k * bands + b);
                spectrum.sunlit[e] = static_cast<float>(sunlit_total);
                spectrum.shaded[e] = static_cast<float>(shaded_total);
                spectrum.sunlit_top[e] = static_cast<float>(direct_top + p);
                spectrum.sunlit_bottom[e] = static_cast<float>(direct_bottom + s);
                spectrum.shaded_top[e] = static_cast<float>(p);
                spectrum.shaded_bottom[e] = static_cast<float>(s);
                fluxes_valid = fluxes_valid & valid_branch_flux(spectrum.sunlit[e]) &
                               valid_branch_flux(spectrum.shaded[e]) & valid_branch_flux(spectrum.sunlit_top[e]) &
                               valid_branch_flux(spectrum.sunlit_bottom[e]) & valid_branch_flux(spectrum.shaded_top[e]) &
                               valid_branch_flux(spectrum.shaded_bottom[e]);
                sunlit.top += direct_top + p;
                sunlit.bottom += direct_bottom + s;
                shaded.top += p;
                shaded.bottom += s;
                if (!physiology::in_par_band(view.wavelengths[b])) continue;
                const double q = turbid_par_photons_per_joule(view.wavelengths[b]), f = driver[b];
                sunlit.par_total += sunlit_total * q;
                sunlit.par += sunlit_total * q * f;
                shaded.par_total += shaded_total * q;
                shaded.par += shaded_total * q * f;
            }
            store(c.sunlit, static_cast<std::size_t>(k), sunlit);
            store(c.shaded, static_cast<std::size_t>(k), shaded);
        }
    }
    spectrum.validate_layout(n);
    if (!fluxes_valid) TurbidRadiationSpectrum::fail_branch_flux();
    return c;
}

std::vector<TurbidRadiationGroupResult> aggregate_turbid_radiation_groups(
    const OwnedTurbidState& state, const TurbidDomainStorage::Resident& resident) {
    const TurbidRadiationSpectrum& spectrum = state.spectrum;
    if (state.token.stage != turbid::TurbidWorkflowStage::kRadiation || spectrum.wavelengths.empty())
        refuse("Turbid radiation aggregation requires a radiation-stage token");
    const std::size_t bands = spectrum.wavelengths.size();
    const turbid::TurbidLeafAreaSampleSet& set = resident.accepted;
    std::vector<TurbidRadiationGroupResult> groups;
    groups.reserve(set.owners.size());
    for (std::size_t j = 0; j < set.owners.size(); ++j) {
        TurbidRadiationGroupResult g;
        g.instance_id = set.owners[j].instance_id;
        g.model_id = set.owners[j].model_id;
        const std::size_t begin = set.owner_offsets[j], end = set.owner_offsets[j + 1];
        g.support = end - begin;
        g.absorbed_sw_direct.assign(bands, 0.0);
        g.absorbed_sw_diffuse.assign(bands, 0.0);
        g.absorbed_sw_expected.assign(bands, 0.0);
        if (end > begin) {
            for (std::size_t k = begin; k < end; ++k) g.leaf_area += state.sample_weights[k];
            for (std::size_t k = begin; k < end; ++k) {
                const double w = state.sample_weights[k] / g.leaf_area;
                const float p = state.p_sun[k];
                g.p_sun += w * p;
                for (std::size_t b = 0; b < bands; ++b) {
                    const float sunlit = spectrum.sunlit[k * bands + b];
                    const double shaded = spectrum.shaded[k * bands + b];
                    g.absorbed_sw_direct[b] += w * sunlit;
                    g.absorbed_sw_diffuse[b] += w * shaded;
                    g.absorbed_sw_expected[b] += w * ((1.0 - p) * shaded + static_cast<double>(sunlit * p));
                }
            }
        }
        groups.push_back(std::move(g));
    }
    return groups;
}

}  // namespace tarn::backend
