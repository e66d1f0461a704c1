/*
 * Points a turbid radiation request's view at the vectors the record owns, and checks that view
 * against the domain it addresses. The vectors are filled first, then set_view runs, then
 * validate, which reads through the view alone. Validation settles the counts and lengths before
 * the helpers walk the spectrum band by band and the optics owner by owner, since those loops
 * index by the counts without further bounds checks.
 */
#include "common/process/turbid_radiation_request.h"

#include <cmath>
#include <stdexcept>

#include "common/validation/value_rules.h"

namespace tarn::backend {
namespace {

[[noreturn]] void fail(const char* message) { throw std::invalid_argument(message); }

// The sum is rounded in single precision, as the transport normalises it.
bool is_unit_vector(const std::array<float, 3>& d) {
    // This is the squared length, so the length itself may be off by about 0.00005. (0.6, 0, 0.8)
    // gives 1 and passes; (0, 0, 1.001) gives about 1.002 and fails.
    const float s = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
    return s > 0.0f && std::fabs(s - 1.0f) <= 0.0001f;
}

void validate_spectrum(const TurbidRadiationRequestView& v) {
    for (uint64_t b = 0; b < v.band_count; ++b) {
        // Band 0 has no predecessor to compare with. For later bands the previous wavelength was
        // found finite in the step before, so equal or falling wavelengths are caught here.
        const bool ordered = is_finite_float(v.wavelengths[b]) && (b == 0 || v.wavelengths[b] > v.wavelengths[b - 1]);
        // Band widths must be above zero, while irradiance and sky radiance may be zero, as for a
        // band without light.
        if (!ordered || !finite_above(v.band_widths[b], 0.0f) || !finite_at_least(v.direct_irradiance[b], 0.0f) ||
            !finite_at_least(v.sky_radiance[b], 0.0f)) {
            fail("invalid Turbid radiation spectral input");
        }
    }
}

// The three domain ids must equal the component's. The transport ids are not compared with it,
// just required to be non-negative.
bool same_identity(const TurbidRadiationOwner& o, const turbid::TurbidDomainComponent& c) {
    return o.instance_id == c.instance_id && o.model_id == c.model_id && o.medium_id == c.medium_id &&
           o.transport_medium_id >= 0 && o.transport_instance_id >= 0;
}

// Relies on validate having matched the owner count to the components, because both are indexed by
// the same o.
void validate_owners(const TurbidRadiationRequestView& v, const turbid::TurbidDomainDescription& description) {
    for (uint64_t o = 0; o < v.owners.count; ++o) {
        if (!same_identity(v.owners[o], description.components[o])) fail("Turbid radiation owner identity mismatch");
        for (uint64_t b = 0; b < v.band_count; ++b) {
            // Optics are stored owner by owner: with 4 bands, owner 2 at band 1 reads entry 2 * 4
            // + 1 = 9.
            const uint64_t i = o * v.band_count + b;
            // A leaf scatters at most what reaches it, on either side.
            if (!conserves_leaf_energy(v.reflectance[i], v.back_reflectance[i], v.transmittance[i])) {
                fail("invalid Turbid radiation owner optics");
            }
            if (!finite_within(v.absorption_driver_fraction[i], 0.0f, 1.0f)) {
                fail("absorption_driver_fraction must be finite and in [0, 1]");
            }
        }
    }
}

}  // namespace

// The view borrows the vectors' storage, so resizing one afterwards can leave its pointer
// dangling. The scalars, such as the sun direction, seed and budgets, are not set here.
void OwnedTurbidRadiationRequest::set_view() {
    view.wavelengths = wavelengths.data();
    view.band_widths = band_widths.data();
    // The wavelengths give the band count and the reflectance gives optics_count, so the other
    // band and optics vectors must be filled to the same lengths beforehand.
    view.band_count = wavelengths.size();
    view.direct_irradiance = direct_irradiance.data();
    view.sky_radiance = sky_radiance.data();
    view.owners = turbid::span_of(owners);
    view.reflectance = reflectance.data();
    view.back_reflectance = back_reflectance.data();
    view.transmittance = transmittance.data();
    view.optics_count = reflectance.size();
    view.absorption_driver_fraction = turbid::span_of(absorption_driver_fraction);
}

void OwnedTurbidRadiationRequest::validate(const turbid::TurbidDomainDescription& description) const {
    const TurbidRadiationRequestView& v = view;
    if (v.contract_revision != kTurbidProcessContractRevision) fail("unsupported Turbid radiation contract revision");
    require_nonzero(v.workflow_revision, "workflow revision");
    // Comes before the description's components are counted or read.
    description.validate();
    if (v.band_count == 0) fail("Turbid radiation bands cannot be empty");
    require_native_index(v.band_count, "Turbid radiation band");
    require_buffer_length(v.wavelengths, v.band_count, v.band_count, "wavelengths");
    require_buffer_length(v.band_widths, v.band_count, v.band_count, "band_widths");
    require_buffer_length(v.direct_irradiance, v.band_count, v.band_count, "direct_irradiance");
    require_buffer_length(v.sky_radiance, v.band_count, v.band_count, "sky_radiance");
    if (v.owners.count != description.components.count) fail("Turbid radiation owners must match domain components");
    require_buffer_length(v.owners.data, v.owners.count, v.owners.count, "radiation owners");
    // One entry per owner and band: 3 owners with 4 bands need 12 entries in each optics array.
    const uint64_t optics = checked_size_product(v.owners.count, v.band_count, "Turbid radiation optics");
    require_native_index(optics, "Turbid radiation optics");
    require_buffer_length(v.reflectance, v.optics_count, optics, "reflectance");
    require_buffer_length(v.back_reflectance, v.optics_count, optics, "back_reflectance");
    require_buffer_length(v.transmittance, v.optics_count, optics, "transmittance");
    // This array is a span with its own count, so it is compared by that rather than by
    // optics_count.
    require_buffer_length(v.absorption_driver_fraction.data, v.absorption_driver_fraction.count, optics,
                          "absorption_driver_fraction");
    if (v.rays_per_sample == 0 || v.max_depth == 0) fail("Turbid radiation ray and depth budgets must be positive");
    require_finite(v.sun_direction.data(), v.sun_direction.size(), "sun direction");
    if (!is_unit_vector(v.sun_direction)) fail("Turbid radiation sun direction must be normalized");
    // The value checks come last because they index by the band and owner counts settled above.
    validate_spectrum(v);
    validate_owners(v, description);
}

}  // namespace tarn::backend
