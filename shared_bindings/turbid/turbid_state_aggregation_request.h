#pragma once
// The arguments of a turbid state aggregation: the diagnostics mode with its
// requested sample identifiers, and the requested fields.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/turbid/turbid_state_fields.h"
#include "common/turbid/turbid_state_samples.h"

namespace tarn::bindings {

enum class TurbidDiagnosticsMode { kComponents, kSamples };

// "components" takes no requested identifiers (None), "samples" requires
// them; any other mode, and a mode with the wrong identifiers, is a
// ValueError. Runs before anything else of the call is read.
TurbidDiagnosticsMode parse_turbid_diagnostics_mode(const std::string& mode, const pybind11::object& requested);

// The fields in request order: each item a str naming a field (else the
// binding layer's cast error naming "field", or ValueError "unknown Turbid state field:
// <item>"), none twice (ValueError "duplicate Turbid aggregation field").
// An empty sequence gives an empty list.
std::vector<backend::TurbidStateField> parse_turbid_aggregation_fields(const pybind11::sequence& fields);

// The requested identifiers (a sequence, else TypeError), each an unsigned
// 64-bit int (else the binding layer's cast error, or an OverflowError,
// naming "requested sample ID") that `index` knows, in
// request order, into `ids`; returns their sample indices.
std::vector<std::size_t> read_requested_turbid_samples(const pybind11::object& requested,
                                                       const backend::TurbidStateSampleIndex& index,
                                                       std::vector<uint64_t>& ids);

}  // namespace tarn::bindings
