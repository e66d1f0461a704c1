/*
 * Reads a radiation request from its dictionary into storage that owns the arrays, then points the
 * request's view at them and validates it against the resident domain. The number of wavelengths
 * is read first and sets the length of every other per-band array. Each owner adds one record and
 * one row to each of four flat optics arrays.
 */
#include "shared_bindings/turbid/turbid_radiation_request_parser.h"

#include <algorithm>

#include "common/validation/request_validators.h"
#include "shared_bindings/turbid/turbid_process_request_reading.h"

namespace tarn::bindings {

using namespace turbid_request;

// Fills r in place, so an error midway leaves it partly written. The owner arrays are appended to
// and not cleared, so r has to arrive with them empty.
void parse_turbid_radiation_request(const py::dict& d, const backend::TurbidDomainStorage::Resident& resident,
                                    backend::OwnedTurbidRadiationRequest& r) {
    r.view.contract_revision = read_u32(d, "contract_revision");
    r.view.workflow_revision = read_u64(d, "workflow_revision");
    // The 0 accepts any length except empty, so bands is at least 1. That matters below, where a
    // count of 0 would switch the length check off.
    r.wavelengths = read_float_vector(d["wavelengths"], "wavelengths", 0);
    const uint64_t bands = r.wavelengths.size();
    r.band_widths = read_float_vector(d["band_widths"], "band_widths", bands);
    r.direct_irradiance = read_float_vector(d["direct_irradiance"], "direct_irradiance", bands);
    r.sky_radiance = read_float_vector(d["sky_radiance"], "sky_radiance", bands);
    // Read into a temporary so that the length is known to be 3 before the copy into the view's
    // sun direction.
    const std::vector<float> sun = read_float_vector(d["sun_direction"], "sun_direction", 3);
    std::copy(sun.begin(), sun.end(), r.view.sun_direction.begin());
    r.view.rays_per_sample = read_u32(d, "rays_per_sample");
    r.view.max_depth = read_u32(d, "max_depth");
    r.view.seed = read_u64(d, "seed");

    const py::sequence owners = read_sequence(d, "owners");
    const uint64_t n = owners.size();
    // The size is checked before any memory is reserved, so a product that does not fit cannot
    // reach reserve(). Three owners with four bands need 12 values in each optics array.
    const uint64_t optics = backend::checked_size_product(n, bands, "Turbid radiation owner optics");
    backend::require_native_index(optics, "Turbid radiation owner optics");
    r.owners.reserve(n);
    for (auto* v : {&r.reflectance, &r.back_reflectance, &r.transmittance, &r.absorption_driver_fraction}) {
        v->reserve(optics);
    }
    for (uint64_t i = 0; i < n; ++i) {
        const py::dict o = as_dict(owners[i]);
        backend::TurbidRadiationOwner owner;
        owner.instance_id = read_u64(o, "instance_id");
        owner.model_id = read_u64(o, "model_id");
        owner.medium_id = read_u64(o, "medium_id");
        owner.transport_medium_id = read_i32(o, "transport_medium_id");
        owner.transport_instance_id = read_i32(o, "transport_instance_id");
        r.owners.push_back(owner);
        // Every owner must add exactly bands values to each array, because a row is found only by
        // its position: with 4 bands, band 1 of owner 2 sits at 2 * 4 + 1 = 9.
        append_float_vector(o["reflectance"], "owner reflectance", bands, r.reflectance);
        append_float_vector(o["back_reflectance"], "owner back_reflectance", bands, r.back_reflectance);
        append_float_vector(o["transmittance"], "owner transmittance", bands, r.transmittance);
        append_float_vector(o["absorption_driver_fraction"], "absorption_driver_fraction", bands,
                            r.absorption_driver_fraction);
    }
    // Comes after the last append, since a growing vector may move its storage and leave earlier
    // pointers dangling. Validation follows because it needs the finished view.
    r.set_view();
    r.validate(resident.request.description);
}

}  // namespace tarn::bindings
