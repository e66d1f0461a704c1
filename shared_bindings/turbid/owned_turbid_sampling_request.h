#pragma once
// A parsed turbid domain request that owns everything its sampling request
// points into: the component and overlap vectors, and references to the
// converted NumPy arrays of the boundary mesh and the offset tables.
//
// It never moves, so the spans stay valid for its whole life. It holds Python
// references: destroy it with the interpreter lock held.

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <vector>

#include "common/turbid/turbid_domain_description.h"

namespace tarn::bindings {

struct OwnedTurbidSamplingRequest {
    std::vector<turbid::TurbidDomainComponent> components;
    std::vector<uint64_t> overlap_offsets;
    std::vector<uint64_t> overlap_medium_ids;
    pybind11::object vertices;   // float32 [n, 3]
    pybind11::object triangles;  // uint32 [n, 3]
    // component vertex, component triangle, component part, part vertex and
    // part triangle offsets; null when not given.
    std::array<pybind11::object, 5> offset_tables;
    turbid::TurbidSamplingDebugRequest request;
    bool derived_domain_key = false;  // the description named no key; it came from the components

    OwnedTurbidSamplingRequest() = default;
    OwnedTurbidSamplingRequest(const OwnedTurbidSamplingRequest&) = delete;
    OwnedTurbidSamplingRequest& operator=(const OwnedTurbidSamplingRequest&) = delete;
};

}  // namespace tarn::bindings
