// The medium region stack unit: replays boundary crossings through the
// bounded stack of open media regions.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "common/media/medium_region_stack.h"
#include "shared_bindings/units/unit_binders.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;

using Crossing = std::tuple<int32_t, int32_t, float>;             // tag, region, distance
using Transition = std::tuple<int32_t, int32_t, int32_t, float>;  // action, slot, depth, distance

std::vector<Transition> region_stack_transitions(const std::vector<Crossing>& crossings) {
    std::vector<medium::MediumRegionCrossing> in;
    in.reserve(crossings.size());
    for (const auto& [tag, region, distance] : crossings) in.push_back({tag, region, distance});
    std::vector<Transition> out;
    out.reserve(in.size());
    for (const auto& t : medium::medium_region_stack_transitions(in))
        out.emplace_back(t.action, t.slot, t.depth, t.distance);
    return out;
}

}  // namespace

void bind_region_stack(py::module_& m) {
    m.def("_medium_region_stack_transitions", &region_stack_transitions, py::arg("crossings"));
}

}  // namespace tarn::bindings
