// Test-only entry points to the shared turbid process request parsers and
// result packers. Requests are parsed against a hand-built resident domain
// of `owners` components (instance 1, models 10, 11, ..., media 100, 101,
// ...) and reported as the records' views hold them.
#include "turbid_process_requests.h"

#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/contract/native_artifact.h"
#include "common/contract/native_program_identity.h"
#include "shared_bindings/field_program_provenance.h"
#include "shared_bindings/turbid/turbid_energy_balance_request_parser.h"
#include "shared_bindings/turbid/turbid_process_state_packing.h"
#include "shared_bindings/turbid/turbid_radiation_request_parser.h"
#include "shared_bindings/turbid/turbid_state_token_dict.h"
#include "shared_bindings/turbid/turbid_static_physiology_request_parser.h"
#include "tests/cpp/common/turbid/turbid_store_fixtures.h"

namespace {

namespace py = pybind11;
using namespace tarn;

// Copies `count` elements into a vector, which pybind11's STL casters turn into a Python list that
// no longer depends on the source. A count of 0 gives an empty list without reading through
// `data`.
template <class T>
std::vector<T> values(const T* data, uint64_t count) {
    return std::vector<T>(data, data + count);
}

// Takes the length from the span itself, for arrays that do not share a count with their
// neighbours.
template <class T>
std::vector<T> values(const turbid::TurbidSpan<T>& span) {
    return values(span.data, span.count);
}

// Reads through the view's pointers, so the record that owns the arrays must still be alive. The
// dict holds copies and may outlive it.
py::dict radiation_view(const backend::TurbidRadiationRequestView& v) {
    py::dict d;
    d["contract_revision"] = v.contract_revision;
    d["workflow_revision"] = v.workflow_revision;
    // The four spectral arrays are all read to `band_count`: with 3 bands each becomes a list of
    // 3. The view keeps no length per array, so the parser must have filled each to that count.
    d["wavelengths"] = values(v.wavelengths, v.band_count);
    d["band_widths"] = values(v.band_widths, v.band_count);
    d["sun_direction"] = v.sun_direction;
    d["direct_irradiance"] = values(v.direct_irradiance, v.band_count);
    d["sky_radiance"] = values(v.sky_radiance, v.band_count);
    py::list owners;
    for (const auto& o : v.owners) {
        // The tests read these by position, so a reordered or inserted field shifts what they
        // compare.
        owners.append(py::make_tuple(o.instance_id, o.model_id, o.medium_id, o.transport_medium_id,
                                     o.transport_instance_id));
    }
    d["owners"] = owners;
    // The three optics arrays have a length of their own, `optics_count`, separate from the band
    // count.
    d["reflectance"] = values(v.reflectance, v.optics_count);
    d["back_reflectance"] = values(v.back_reflectance, v.optics_count);
    d["transmittance"] = values(v.transmittance, v.optics_count);
    // A span carrying its own count, so its list may differ in length from both the bands and the
    // optics.
    d["absorption_driver_fraction"] = values(v.absorption_driver_fraction);
    d["rays_per_sample"] = v.rays_per_sample;
    d["max_depth"] = v.max_depth;
    d["seed"] = v.seed;
    return d;
}

// Like the radiation report, this must run while the viewed record lives. Owners come out as dicts
// keyed by field name, not as positional tuples.
py::dict static_physiology_view(const backend::TurbidStaticPhysiologyRequestView& v) {
    py::dict d;
    d["contract_revision"] = v.contract_revision;
    d["workflow_revision"] = v.workflow_revision;
    d["radiation_token"] = bindings::pack_turbid_state_token_fields(v.radiation_token);
    py::list owners;
    for (const auto& o : v.owners) {
        py::dict p;
        p["vcmax25"] = o.vcmax25;
        p["jmax25"] = o.jmax25;
        p["rd25"] = o.rd25;
        p["ball_berry_slope"] = o.ball_berry_slope;
        p["ball_berry_intercept"] = o.ball_berry_intercept;
        p["quantum_yield"] = o.quantum_yield;
        p["active"] = o.active;
        p["fluorescent"] = o.fluorescent;
        p["temperature_sunlit"] = o.temperature_sunlit;
        p["temperature_shaded"] = o.temperature_shaded;
        p["formulation"] = o.formulation;
        owners.append(p);
    }
    d["owners"] = owners;
    // Each environment array is reported at its own span's length, so the lists show whether a
    // driver was given per owner or in another size.
    d["co2"] = values(v.co2);
    d["relative_humidity"] = values(v.relative_humidity);
    d["pressure"] = values(v.pressure);
    d["oxygen"] = values(v.oxygen);
    d["vapor_pressure"] = values(v.vapor_pressure);
    d["environment_fingerprint"] = v.environment_fingerprint;
    d["max_iterations"] = v.max_iterations;
    d["tolerance"] = v.tolerance;
    return d;
}

// Takes the owning record itself, since the values reported here are read straight from its fields
// and no separate view is needed.
py::dict energy_balance_record(const backend::OwnedTurbidEnergyBalanceRequest& r) {
    py::dict d;
    d["contract_revision"] = r.contract_revision;
    d["workflow_revision"] = r.workflow_revision;
    d["source_token"] = bindings::pack_turbid_state_token_fields(r.source_token);
    // The first entry spells out `std::pair` and so fixes the element type; the braced ones
    // convert to it. A field added here is therefore converted to the type of `air_temperature`,
    // and one that needs another type belongs with the assignments below.
    for (const auto& [key, value] : {std::pair{"air_temperature", r.air_temperature},
                                     {"vapor_pressure", r.vapor_pressure},
                                     {"pressure", r.pressure},
                                     {"wind", r.wind},
                                     {"sky_lw_radiance", r.sky_lw_radiance},
                                     {"convergence_tolerance", r.convergence_tolerance},
                                     {"damping", r.damping},
                                     {"newton_tolerance", r.newton_tolerance}}) {
        d[key] = value;
    }
    d["rays_per_sample"] = r.rays_per_sample;
    d["max_depth"] = r.max_depth;
    d["max_iterations"] = r.max_iterations;
    d["newton_max_iterations"] = r.newton_max_iterations;
    py::list owners;
    for (const auto& o : r.owners) {
        // Eleven values read by position, starting with the transport ids; append new ones at the
        // end to keep existing indices valid.
        owners.append(py::make_tuple(o.transport_medium_id, o.transport_instance_id, o.active, o.emissivity,
                                     o.sidedness, o.leaf_width, o.stomata_sides, o.sensible_derivative,
                                     o.latent_coefficient, o.ground_heat, o.ground_heat_fraction));
    }
    d["owners"] = owners;
    return d;
}

// `request` parsed into a record of its kind against a domain of `owners`
// components, reported while the record lives.
template <class Record, class Parse, class Report>
py::dict parsed(const py::dict& request, uint64_t owners, Parse parse, Report report) {
    // Declared before the record and so destroyed after it: anything the record may refer to in
    // the domain stays valid until the report is built.
    const auto resident = test::make_resident(7, 70, owners);
    Record record;
    // If the parser throws, no report is made and pybind11 raises the exception in Python, which
    // is how a test sees a rejected request.
    parse(request, resident, record);
    return report(record);
}

// (field code, (mean, sunlit mean, shaded mean, second moment, variance)).
using FieldPair = std::tuple<int, std::tuple<double, double, double, double, double>>;

// Every key is required: a missing one raises KeyError, and a value of the wrong type fails its
// cast, before any packing starts.
backend::TurbidAggregationGroup group_from(const py::dict& d) {
    backend::TurbidAggregationGroup g;
    g.instance_id = d["instance_id"].cast<uint64_t>();
    g.model_id = d["model_id"].cast<uint64_t>();
    g.leaf_area = d["leaf_area"].cast<double>();
    g.support = d["support"].cast<uint64_t>();
    g.converged = d["converged"].cast<uint64_t>();
    g.p_sun = d["p_sun"].cast<double>();
    // The cast returns a vector by value, and the loop keeps that temporary alive while `code` and
    // `m` refer into it.
    for (const auto& [code, m] : d["fields"].cast<std::vector<FieldPair>>()) {
        const auto& [mean, sunlit, shaded, second, variance] = m;
        // The inner braces fill the statistics by position, in the order `FieldPair` documents.
        // Fields keep the caller's order, and a repeated code is appended again, not merged.
        g.fields.push_back({static_cast<backend::TurbidStateField>(code), {mean, sunlit, shaded, second, variance}});
    }
    return g;
}

// The CPU program of the "turbid" domain at `profile`, against a compiler
// record of a recognisable identity.
backend::FieldProgramSelection selection_at(int profile) {
    backend::FieldProgramSelection s;
    // 64 characters is the length of a SHA-256 in hex, and `c` is a hex digit, so the identity is
    // well formed as well as easy to spot in the result.
    s.compiler.identity_sha256 = std::string(64, 'c');
    s.artifact = backend::make_native_artifact(
        "embree", "turbid", backend::FieldWorkflowProgram::optical_flux,
        static_cast<backend::FieldProgramProfile>(profile), backend::kCpuNativeProgramCapacity,
        backend::kCpuNativeProgramSourceSha256);
    return s;
}

}  // namespace

void bind_turbid_process_requests(py::module_& m) {
    m.def(
        "parse_radiation_request",
        [](const py::dict& request, uint64_t owners) {
            // The record type is spelled out because `parsed` cannot deduce it from its arguments.
            // The report reads `r.view`, which is valid only inside this call.
            return parsed<backend::OwnedTurbidRadiationRequest>(request, owners, bindings::parse_turbid_radiation_request,
                                                                [](const auto& r) { return radiation_view(r.view); });
        },
        py::arg("request"), py::arg("owners") = 2);
    m.def(
        "parse_static_physiology_request",
        [](const py::dict& request, uint64_t owners) {
            return parsed<backend::OwnedTurbidStaticPhysiologyRequest>(
                request, owners, bindings::parse_turbid_static_physiology_request,
                [](const auto& r) { return static_physiology_view(r.view); });
        },
        py::arg("request"), py::arg("owners") = 2);
    m.def(
        "parse_energy_balance_request",
        [](const py::dict& request, uint64_t owners) {
            // The record has its reporter passed directly, as that takes the record and not a
            // view.
            return parsed<backend::OwnedTurbidEnergyBalanceRequest>(request, owners,
                                                                    bindings::parse_turbid_energy_balance_request,
                                                                    energy_balance_record);
        },
        py::arg("request"), py::arg("owners") = 2);
    m.def(
        "package_process_state",
        [](const std::vector<py::dict>& groups) {
            std::vector<backend::TurbidAggregationGroup> native;
            // All groups are converted before the packer runs, so one malformed dict fails the
            // whole call. An empty list reaches the packer as an empty vector.
            for (const py::dict& g : groups) native.push_back(group_from(g));
            return bindings::package_turbid_process_state(native);
        },
        py::arg("groups"));
    m.def(
        "pack_field_program_provenance",
        [](py::dict result, std::optional<int> profile) {
            std::optional<backend::FieldProgramSelection> selection;
            // Tests whether a profile was given, not its value: 0 still builds a selection, while
            // None leaves it empty. The argument has no default, so callers pass None explicitly.
            if (profile) selection = selection_at(*profile);
            bindings::pack_field_program_provenance(result, selection);
            // `py::dict` by value copies the reference, not the contents, so this is the caller's
            // own dict and changes made to it show there too.
            return result;
        },
        py::arg("result"), py::arg("profile"));
}
