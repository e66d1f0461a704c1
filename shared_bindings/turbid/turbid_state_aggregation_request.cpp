/*
 * Checks the arguments of a state aggregation and turns them into native values: a mode, a list of
 * distinct fields, and sample indices paired with their identifiers. The mode check looks only at
 * whether identifiers were given; their contents are read later by a separate function that needs
 * the sample index. Errors surface as Python exceptions at the first offending item.
 */
#include "shared_bindings/turbid/turbid_state_aggregation_request.h"

#include <algorithm>

#include "shared_bindings/request_values.h"

namespace tarn::bindings {

namespace py = pybind11;
using backend::TurbidStateField;

TurbidDiagnosticsMode parse_turbid_diagnostics_mode(const std::string& mode, const py::object& requested) {
    if (mode == "components") {
        if (!requested.is_none()) throw py::value_error("requested sample IDs require diagnostics='samples'");
        return TurbidDiagnosticsMode::kComponents;
    }
    if (mode == "samples") {
        if (requested.is_none()) throw py::value_error("sample diagnostics require explicit requested sample IDs");
        return TurbidDiagnosticsMode::kSamples;
    }
    throw py::value_error("Turbid diagnostics must be 'components' or 'samples'");
}

std::vector<TurbidStateField> parse_turbid_aggregation_fields(const py::sequence& fields) {
    const std::size_t count = fields.size();
    std::vector<TurbidStateField> parsed;
    parsed.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The item is fetched as an object of its own first, then cast to a string and looked up
        // by name.
        const TurbidStateField field =
            backend::parse_turbid_state_field(request_value_as<std::string>(py::object(fields[i]), "field"));
        // Compares parsed values with those already accepted, so for three items whose third
        // repeats the first, the error comes at i = 2. The search is linear, which suits a short
        // list of fields.
        if (std::find(parsed.begin(), parsed.end(), field) != parsed.end()) {
            throw py::value_error("duplicate Turbid aggregation field");
        }
        parsed.push_back(field);
    }
    return parsed;
}

// Entry k of the result belongs to entry k of `ids`. Earlier contents of `ids` are discarded, and
// an exception midway leaves it holding the identifiers read so far, so use it only after a normal
// return. A repeated identifier is not rejected here and takes an entry each time.
std::vector<std::size_t> read_requested_turbid_samples(const py::object& requested,
                                                       const backend::TurbidStateSampleIndex& index,
                                                       std::vector<uint64_t>& ids) {
    const py::sequence sequence(requested);  // TypeError "... is not an instance of 'sequence'"
    const std::size_t count = sequence.size();
    // Grown as the identifiers pass their checks: a sequence may declare far
    // more entries than it holds (a zero-stride view, a range).
    ids.clear();
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < count; ++i) {
        ids.push_back(request_value_as<uint64_t>(py::object(sequence[i]), "requested sample ID"));
        indices.push_back(index(ids.back()));
    }
    return indices;
}

}  // namespace tarn::bindings
