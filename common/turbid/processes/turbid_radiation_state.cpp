/*
 * Turns the leaf transport's arrays into a radiation-stage state, and later reduces such a state
 * to one summary per owner. Assembly checks the shapes, splits each face's light into direct and
 * diffuse parts, and writes spectra and band sums together. Aggregation reads the spectra and
 * clamped probabilities that assembly wrote, so both must use the same sample order and layout.
 * The owner offsets of the resident's sample set tie samples to owners in both.
 */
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

// The length must match exactly, and a null pointer is accepted only when nothing is expected.
bool holds(const TurbidSpan<float>& values, uint64_t count) {
    return values.count == count && (count == 0 || values.data != nullptr);
}

void store(TurbidStateFieldValues& side, std::size_t k, const TurbidRadiationBranchSums& s) {
    store_turbid_radiation_sums(s, [&](TurbidStateField field, float value) { side[field][k] = value; });
}

}  // namespace

TurbidStateCandidate assemble_turbid_radiation_state(const TurbidDomainStorage::Resident& resident,
                                                     const OwnedTurbidRadiationRequest& request,
                                                     const TurbidLeafRRTNativeResultView& result) {
    request.validate(resident.request.description);
    const TurbidRadiationRequestView& view = request.view;
    const turbid::TurbidLeafAreaSampleSet& set = resident.accepted;
    const uint64_t n = set.samples.size(), bands = view.band_count;
    // The product is checked because a wrapped one could match a short array, and the loop below
    // would then read past its end.
    const uint64_t cells = checked_size_product(n, bands, "Turbid radiation state");
    if (result.sample_count != n || result.band_count != bands || !holds(result.absorbed_top, cells) ||
        !holds(result.absorbed_bottom, cells) || !holds(result.direct_top, cells) ||
        !holds(result.direct_bottom, cells) || !holds(result.sunlit_probability, n))
        refuse("native Turbid leaf-RRT result shape mismatch");

    TurbidStateCandidate c;
    // Copied as it came; the loop clamps each entry when it reaches that sample.
    c.p_sun.assign(result.sunlit_probability.begin(), result.sunlit_probability.end());
    c.sunlit = zero_conditional_state(n);
    c.shaded = zero_conditional_state(n);
    c.stage = turbid::TurbidWorkflowStage::kRadiation;
    c.workflow_revision = view.workflow_revision;
    TurbidRadiationSpectrum& spectrum = c.spectrum;
    spectrum.wavelengths.assign(view.wavelengths, view.wavelengths + bands);
    spectrum.band_widths.assign(view.band_widths, view.band_widths + bands);
    // Sized up front, since the loop writes by index and does not append.
    for (std::vector<float>* flux : {&spectrum.sunlit, &spectrum.shaded, &spectrum.sunlit_top, &spectrum.sunlit_bottom,
                                     &spectrum.shaded_top, &spectrum.shaded_bottom})
        flux->assign(static_cast<std::size_t>(cells), 0.0f);

    bool fluxes_valid = true;  // checked as they are written, not in a pass of their own
    for (std::size_t j = 0; j < view.owners.count; ++j) {
        // The fractions are stored owner by owner, one per band: with 4 bands, owner 2 starts at
        // 8.
        const float* driver = view.absorption_driver_fraction.data + j * bands;
        for (uint64_t k = set.owner_offsets[j]; k < set.owner_offsets[j + 1]; ++k) {
            const float t = clamp_turbid_probability(c.p_sun[k]);
            // Written back so that the stored probability is the one the flux split used; 1.2
            // becomes 1 in both places.
            c.p_sun[k] = t;
            TurbidRadiationBranchSums sunlit, shaded;
            for (uint64_t b = 0; b < bands; ++b) {
                // The transport is band-major, the spectrum sample-major. With 10 samples and 3
                // bands, band 2 of sample 4 is read at 24 and written at 14.
                const uint64_t at = b * n + k;
                // With t 0.25, a top total of 10 and a direct part of 20, the diffuse remainder is
                // 10 - 5 = 5. The sunlit leaf then gets 25 and the shaded one 5, and their mix,
                // 0.25 * 25 + 0.75 * 5, gives the 10 back.
                const TurbidRadiationBand band =
                    turbid_radiation_band(t, result.absorbed_top[at], result.absorbed_bottom[at],
                                          result.direct_top[at], result.direct_bottom[at]);
                const std::size_t e = static_cast<std::size_t>(k * bands + b);
                spectrum.sunlit[e] = static_cast<float>(band.sunlit_total);
                spectrum.shaded[e] = static_cast<float>(band.shaded_total);
                spectrum.sunlit_top[e] = static_cast<float>(band.sunlit_top);
                spectrum.sunlit_bottom[e] = static_cast<float>(band.sunlit_bottom);
                spectrum.shaded_top[e] = static_cast<float>(band.shaded_top);
                spectrum.shaded_bottom[e] = static_cast<float>(band.shaded_bottom);
                // Tests the floats as stored, after narrowing. The flag can only go from true to
                // false, so one bad value anywhere is remembered.
                fluxes_valid = fluxes_valid & valid_branch_flux(spectrum.sunlit[e]) &
                               valid_branch_flux(spectrum.shaded[e]) & valid_branch_flux(spectrum.sunlit_top[e]) &
                               valid_branch_flux(spectrum.sunlit_bottom[e]) & valid_branch_flux(spectrum.shaded_top[e]) &
                               valid_branch_flux(spectrum.shaded_bottom[e]);
                // Sums the doubles, not the rounded spectrum. At 500 nm a joule is about 4.18
                // micromoles, so a sunlit total of 2 with driver 0.8 adds 8.36 to par_total and
                // 6.69 to par.
                add_turbid_radiation_band(sunlit, shaded, band, view.wavelengths[b], driver[b]);
            }
            store(c.sunlit, static_cast<std::size_t>(k), sunlit);
            store(c.shaded, static_cast<std::size_t>(k), shaded);
        }
    }
    // The layout is tested first, so a wrong shape is reported ahead of a bad flux.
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
        // resize fills with zeros, which the walk's additions need and which an owner without
        // samples keeps.
        g.absorbed_sw_direct.resize(bands);
        g.absorbed_sw_diffuse.resize(bands);
        g.absorbed_sw_expected.resize(bands);
        // Lets the shared walk read weights and probabilities by the sample's index in the whole
        // domain, not within its owner.
        struct StateSamples {
            const OwnedTurbidState& state;
            float weight(uint64_t k) const { return state.sample_weights[k]; }
            float p_sun(uint64_t k) const { return state.p_sun[k]; }
        };
        // Plain pointers, so that the lambda's copy capture still writes into g's vectors.
        double* direct = g.absorbed_sw_direct.data();
        double* diffuse = g.absorbed_sw_diffuse.data();
        double* expected = g.absorbed_sw_expected.data();
        const float* sunlit_spectrum = spectrum.sunlit.data();
        const float* shaded_spectrum = spectrum.shaded.data();
        // The walk divides each weight by the owner's sum. Weights 1 and 3 become 0.25 and 0.75,
        // so probabilities 0.2 and 0.6 average to 0.5.
        const TurbidRadiationOwnerTotals totals =
            walk_turbid_radiation_owner(begin, end, StateSamples{state}, [=](uint64_t k, double w, float p) {
                // A sample's bands lie side by side, as the assembly wrote them at k * bands + b.
                const float* sunlit = sunlit_spectrum + k * bands;
                const float* shaded = shaded_spectrum + k * bands;
                for (std::size_t b = 0; b < bands; ++b)
                    add_turbid_radiation_band_sample(direct[b], diffuse[b], expected[b], w, p, sunlit[b], shaded[b]);
            });
        g.leaf_area = totals.leaf_area;
        g.p_sun = totals.p_sun;
        groups.push_back(std::move(g));
    }
    return groups;
}

}  // namespace tarn::backend
