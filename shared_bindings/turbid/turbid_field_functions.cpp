/*
 * Connects Python calls to the turbid field code: staging builds, looking up values, and reporting
 * on stored fields. The three stage functions parse their arguments, stage against a const scene,
 * and return the stage together with the dictionary describing it. Lookup checks and converts its
 * queries, then hands them to a callable supplied by the backend. Dump and residency only read the
 * scene, and both draw on the same buffer diagnostics.
 */
#include "shared_bindings/turbid/turbid_field_functions.h"

#include <utility>
#include <vector>

#include "common/turbid/turbid_field_lookup.h"
#include "common/turbid/turbid_spectral_source.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/request_values.h"
#include "shared_bindings/turbid/turbid_field_packing.h"
#include "shared_bindings/turbid/turbid_field_token_dict.h"
#include "shared_bindings/turbid/turbid_state_token_dict.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;
using backend::TurbidSceneResidency;

// Borrows the array's data and copies only its shape, so the view must not outlive the array. A
// [2, 3] array gives the shape {2, 3} over six floats.
backend::TurbidFloatArrayView view_of(const FieldFloatArray& a) {
    backend::TurbidFloatArrayView v;
    v.data = a.data();
    for (py::ssize_t k = 0; k < a.ndim(); ++k) v.shape.push_back(static_cast<uint64_t>(a.shape(k)));
    return v;
}

backend::TurbidFieldChannels parse_channels(const py::dict& channels) {
    static constexpr const char* kKeys[] = {"source", "direct", "diffuse"};
    // All three keys are checked before any value is parsed, so a missing channel is reported
    // ahead of a bad name in another one.
    for (const char* key : kKeys) {
        if (!channels.contains(key)) throw py::value_error(std::string("Turbid field channels are missing ") + key);
    }
    backend::TurbidFieldChannels c;
    // Reads the name under its key, so a value of the wrong type is reported with the channel it
    // belongs to.
    const auto channel = [&channels](const char* key) {
        return backend::parse_turbid_state_field(request_value_as<std::string>(channels[key], key));
    };
    c.source = channel("source");
    c.direct = channel("direct");
    c.diffuse = channel("diffuse");
    return c;
}

// A selector argument as N unsigned identifiers: NumPy's array of it, cast
// as a signed -1 casts to all ones (no alias).
U64ArrayC selector_array(const py::object& value, py::ssize_t count) {
    U64ArrayC a;
    try {
        // Going through asarray lets plain Python lists work as well as arrays. An exception
        // raised by NumPy stops at the catch, and the check below decides the outcome.
        a = U64ArrayC::ensure(py::module_::import("numpy").attr("asarray")(value));
    } catch (const py::error_already_set&) {
    }
    if (!a || a.ndim() != 1 || a.shape(0) != count) {
        throw py::value_error("Turbid field lookup selector arrays must match query count");
    }
    return a;
}

// The field token of a source build, then the source's own keys.
py::dict source_result(const backend::TurbidFieldToken& token, const char* backend, const char* executor,
                       const char* workflow, const py::dict& state) {
    py::dict d = pack_turbid_field_token(token, backend, executor);
    d["workflow"] = py::str(workflow);  // keeps its place
    // Stores the caller's own dictionary, not a copy, so later changes to it show in the result.
    d["state_token"] = state;
    return d;
}

// Gives the result its own array of the same shape, so writing to the input afterwards does not
// alter what was reported.
py::array_t<float> copy_of(const FieldFloatArray& a) {
    std::vector<py::ssize_t> shape(a.shape(), a.shape() + a.ndim());
    return to_numpy(std::vector<float>(a.data(), a.data() + a.size()), shape);
}

}  // namespace

// Both dictionaries are parsed before anything is staged, so malformed input never reaches the
// staging call.
StagedTurbidField stage_turbid_field_build(const TurbidSceneResidency& scene, const py::dict& state,
                                           const py::dict& channels, uint64_t memory_budget,
                                           const TurbidFieldExecutors& names) {
    const turbid::TurbidStateToken token = parse_turbid_state_token(state);
    const backend::TurbidFieldChannels parsed = parse_channels(channels);
    // The dictionary starts empty because it is packed from the token that staging produces.
    StagedTurbidField staged{backend::stage_turbid_field(scene, token, parsed, memory_budget), {}};
    staged.result = pack_turbid_field_token(staged.stage.token, names.backend, names.field);
    return staged;
}

// The input views point into the caller's arrays, which the reference parameters keep available
// until staging returns. The result repeats the state, wavelengths and emissivity beside the new
// token.
StagedTurbidField stage_turbid_thermal_source_build(const TurbidSceneResidency& scene, const py::dict& state,
                                                    const FieldFloatArray& wavelengths,
                                                    const FieldFloatArray& emissivity, uint64_t memory_budget,
                                                    const TurbidFieldExecutors& names) {
    backend::TurbidThermalSourceInputs in;
    in.state = parse_turbid_state_token(state);
    in.wavelengths = view_of(wavelengths);
    in.emissivity = view_of(emissivity);
    in.memory_budget = memory_budget;
    StagedTurbidField staged{backend::stage_turbid_thermal_source(scene, in), {}};
    staged.result =
        source_result(staged.stage.token, names.backend, names.thermal_source, "turbid_thermal_source", state);
    staged.result["wavelengths"] = copy_of(wavelengths);
    staged.result["emissivity"] = copy_of(emissivity);
    return staged;
}

// Works like the thermal source build, with two wavelength arrays and two matrices. The result
// repeats the wavelengths and the yield override but leaves out the matrices.
StagedTurbidField stage_turbid_sif_source_build(const TurbidSceneResidency& scene, const py::dict& state,
                                                const FieldFloatArray& emission, const FieldFloatArray& excitation,
                                                const FieldFloatArray& first_matrix,
                                                const FieldFloatArray& second_matrix, double static_yield_override,
                                                uint64_t memory_budget, const TurbidFieldExecutors& names) {
    backend::TurbidSifSourceInputs in;
    in.state = parse_turbid_state_token(state);
    in.emission_wavelengths = view_of(emission);
    in.excitation_wavelengths = view_of(excitation);
    in.first_matrix = view_of(first_matrix);
    in.second_matrix = view_of(second_matrix);
    in.static_yield_override = static_yield_override;
    in.memory_budget = memory_budget;
    StagedTurbidField staged{backend::stage_turbid_sif_source(scene, in), {}};
    staged.result = source_result(staged.stage.token, names.backend, names.sif_source, "turbid_sif_source", state);
    staged.result["emission_wavelengths"] = copy_of(emission);
    staged.result["excitation_wavelengths"] = copy_of(excitation);
    staged.result["static_yield_override"] = py::float_(static_yield_override);
    return staged;
}

// Answers N queries in one call. The order of checks decides which error a caller sees: declared
// shapes, then query values, then the field token, the source kind and finally the selectors.
py::dict lookup_turbid_field_values(const py::dict& token, const py::object& positions_arg,
                                    const py::object& normals_arg, const std::string& kind,
                                    const py::object& owner_ids, const py::object& medium_ids,
                                    const py::object& resolved_alias_medium_ids, const TurbidFieldExecutors& names,
                                    const TurbidFieldLookupRun& run) {
    // Shapes as declared, before anything is converted.
    const py::array declared_positions = declared_array(positions_arg, "positions");
    const py::array declared_normals = declared_array(normals_arg, "normals");
    // The rank and column tests come before the row comparison, so shape(0) is read only from
    // arrays that have that axis. Positions of [5, 3] with normals of [4, 3] are refused.
    if (!has_shape_n_by(declared_positions, 3) || !has_shape_n_by(declared_normals, 3) ||
        declared_positions.shape(0) != declared_normals.shape(0)) {
        throw py::value_error("Turbid field lookup positions/normals must be matching [N,3] arrays");
    }
    const FieldFloatArray positions(declared_positions), normals(declared_normals);
    const py::ssize_t count = positions.shape(0);
    // Runs on the converted floats, the same values the lookup will receive, and before the token
    // is parsed.
    backend::validate_turbid_field_queries(positions.data(), normals.data(), static_cast<uint64_t>(count));
    const backend::TurbidFieldToken parsed = parse_turbid_field_token(token);
    const backend::TurbidFieldSourceKind source_kind = backend::parse_turbid_field_source_kind(kind);

    backend::TurbidFieldOwnerSelectors selectors;
    U64ArrayC owners, media, aliases;  // keep the converted arrays alive
    // The selectors are all or nothing: with three None values they stay at their default, and
    // giving only one or two is an error. When given, each must hold one identifier per query, so
    // five positions need three arrays of length 5.
    if (!owner_ids.is_none() || !medium_ids.is_none() || !resolved_alias_medium_ids.is_none()) {
        if (owner_ids.is_none() || medium_ids.is_none() || resolved_alias_medium_ids.is_none()) {
            throw py::value_error("Turbid field lookup selector requires owner, medium, and resolved alias arrays");
        }
        owners = selector_array(owner_ids, count);
        media = selector_array(medium_ids, count);
        aliases = selector_array(resolved_alias_medium_ids, count);
        // Raw pointers into the three arrays declared outside this block, which therefore stay
        // alive through the run below.
        selectors = {owners.data(), media.data(), aliases.data()};
    }

    const backend::TurbidFieldLookupResult r =
        run(parsed, positions.data(), normals.data(), static_cast<uint64_t>(count), source_kind, selectors);
    py::dict d;
    // Returns the dictionary the caller passed in, not one packed again from the parsed token.
    d["field_token"] = token;
    d["values"] = to_numpy(r.values);
    d["matched_depth"] = to_numpy(r.matched_depth);
    d["fallback_depth"] = to_numpy(r.fallback_depth);
    add_turbid_state_execution(d, names.backend, "turbid_field_lookup", names.lookup);
    return d;
}

// Resolves the token against the scene's fields, domains and states before reading anything, then
// packs the field with the scene-wide counters and its own buffer generation.
py::dict turbid_field_dump(const TurbidSceneResidency& scene, const py::dict& token) {
    const backend::OwnedTurbidField& field =
        scene.fields.resolve(parse_turbid_field_token(token), scene.domains, scene.states);
    // Stays 0 when no buffer record carries this field's identifier, so a dump works for a field
    // without one.
    uint64_t generation = 0;
    for (const backend::TurbidFieldBufferDiagnostics& e : backend::turbid_field_buffer_diagnostics(scene)) {
        if (e.field_id == field.field_id) generation = e.buffer_generation_id;
    }
    return pack_turbid_field_dump(field, scene.field_counters, generation);
}

// Reports every record the diagnostics return, without needing a token, beside the same counters
// that a dump shows.
py::dict turbid_field_residency(const TurbidSceneResidency& scene) {
    return pack_turbid_field_residency(backend::turbid_field_buffer_diagnostics(scene), scene.field_counters);
}

}  // namespace tarn::bindings
