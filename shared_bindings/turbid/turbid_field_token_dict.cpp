/*
 * Converts a turbid field token to and from one flat dictionary that also holds the keys of its
 * source state. Reading takes the field's own numbers, checks the orientation grid, then gathers
 * the state's keys into a separate dictionary for the state parser. Writing does the reverse,
 * merging the packed state into the field's keys. The field and its state share the single
 * "domain_id" entry.
 */
#include "shared_bindings/turbid/turbid_field_token_dict.h"

#include <string>
#include <utility>

#include "common/turbid/turbid_field_geometry.h"
#include "shared_bindings/request_values.h"
#include "shared_bindings/turbid/turbid_state_token_dict.h"

namespace tarn::bindings {

namespace py = pybind11;

backend::TurbidFieldToken parse_turbid_field_token(const py::dict& d) {
    backend::TurbidFieldToken t;
    t.field_id = request_integer<uint64_t>(d, "field_id");
    t.domain_id = request_integer<uint64_t>(d, "domain_id");
    t.field_revision = request_integer<uint64_t>(d, "field_revision");
    // The orientation grid is the field layout's, not the caller's: a token
    // that names another grid names no field this module built.
    for (const auto& [key, bins] : {std::pair<const char*, uint64_t>{"orientation_theta_bins",
                                                                     backend::kTurbidFieldThetaBins},
                                    {"orientation_phi_bins", backend::kTurbidFieldPhiBins}}) {
        // An absent grid key passes; one that is present must convert to an integer and equal the
        // layout's bin count exactly.
        if (d.contains(key) && request_integer<uint64_t>(d, key) != bins)
            throw py::value_error(std::string(key) + " of a Turbid field token must be " + std::to_string(bins));
    }
    py::dict state;
    for (const char* key : {"state_id", "domain_id", "stage", "workflow_revision", "domain_revision",
                            "geometry_revision", "transport_revision", "property_revision", "illumination_revision",
                            "microclimate_revision", "sampling_revision", "state_revision", "scientific_fingerprint"}) {
        // Copying only the listed keys keeps the field's own entries and the execution record away
        // from the state parser. "domain_id" is among them, so the state gets the same domain as
        // the field.
        state[key] = d[key];
    }
    t.state = parse_turbid_state_token(state);
    return t;
}

py::dict pack_turbid_field_token(const backend::TurbidFieldToken& t, const char* backend, const char* executor) {
    const py::dict state = pack_turbid_state_token_fields(t.state);
    py::dict d;
    d["field_id"] = py::int_(t.field_id);
    d["domain_id"] = py::int_(t.domain_id);
    d["field_revision"] = py::int_(t.field_revision);
    for (const auto& item : state) {
        // The state's "domain_id" is skipped so that it cannot replace the field's. Since reading
        // gives both the one stored value, the two must agree for a token to survive a round trip.
        if (py::str(item.first).cast<std::string>() != "domain_id") d[item.first] = item.second;
    }
    d["orientation_theta_bins"] = py::int_(backend::kTurbidFieldThetaBins);
    d["orientation_phi_bins"] = py::int_(backend::kTurbidFieldPhiBins);
    add_turbid_state_execution(d, backend, "turbid_field_assembly", executor);
    return d;
}

}  // namespace tarn::bindings
