// The microwave surface unit: soil emission, backscatter and reflectivity,
// trunk emission and the trunk-ground double bounce, per list of directions.
// Requests (the frequency first) are checked completely before the result
// is allocated.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "common/microwave/cosine_list.h"
#include "common/microwave/float_array_view.h"
#include "common/microwave/microwave_frequency.h"
#include "common/microwave/microwave_temperature_checks.h"
#include "common/microwave/soil_parameters.h"
#include "common/microwave/soil_response.h"
#include "common/microwave/trunk_emission.h"
#include "common/microwave/trunk_ground.h"
#include "common/microwave/trunk_parameters.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/docs/microwave_unit_docs.h"
#include "shared_bindings/units/unit_binders.h"

namespace tarn::bindings {
namespace {

namespace mw = tarn::microwave;

// The view borrows the array's memory and copies nothing, so it must not outlive the array. Shape
// (5, 3) gives ndim 2, size 15, rows 5 and cols 3.
mw::FloatArrayView view_of(const F32ArrayC& a) {
    mw::FloatArrayView v;
    v.data = a.data();
    v.ndim = static_cast<std::size_t>(a.ndim());
    v.size = static_cast<std::size_t>(a.size());
    // Asking pybind11 for a dimension the array lacks throws an index error, so the guard lets a
    // zero-dimensional array reach the unit's own checks with rows 0.
    v.rows = a.ndim() >= 1 ? static_cast<std::size_t>(a.shape(0)) : 0;
    // A one-dimensional array of 7 has rows 7 and cols 0. Dimensions past the second show only in
    // ndim and size.
    v.cols = a.ndim() >= 2 ? static_cast<std::size_t>(a.shape(1)) : 0;
    return v;
}

// The unit's records, named as its arguments.
const mw::MicrowaveElementName kSoilRecord{"soil", "parameters", "parameters["};
// The argument name matches the binding of evaluate_trunk. The trunk-ground function, whose
// arguments are soil_parameters and trunk_parameters, uses neither record.
const mw::MicrowaveElementName kTrunkRecord{"trunk", "parameters", "parameters["};

// NumPy does not clear this memory, so the evaluator that receives it must write all n times cols
// values. A count of 0 gives an empty array that still has its column dimension.
py::array_t<float> rows_of(std::size_t n, py::ssize_t cols) {
    return py::array_t<float>({static_cast<py::ssize_t>(n), cols});
}

// The checks run in a fixed order, so a request with several errors reports the first: frequency,
// parameters, cosines, then temperatures.
py::array_t<float> evaluate_soil(float frequency, const F32ArrayC& parameters, const F32ArrayC& cosines, bool active) {
    mw::require_microwave_frequency(frequency);
    const mw::SoilParameters soil = mw::load_soil_parameters(view_of(parameters));
    // This count is the only size that goes with the raw pointers below, bounding both the cosines
    // read and the rows written.
    const std::size_t n = mw::checked_cosine_count(view_of(cosines));
    // Comes after loading because it tests the loaded soil, and it also depends on the frequency
    // and on active.
    mw::require_soil_temperatures(frequency, soil, active, kSoilRecord);
    // Four floats per direction: 3 cosines give shape (3, 4), or 12 values.
    py::array_t<float> out = rows_of(n, 4);
    mw::evaluate_microwave_soil(frequency, soil, cosines.data(), n, active, out.mutable_data());
    return out;
}

// Returns two values per cosine where evaluate_soil returns four. It makes no separate temperature
// check, and allow_hallikainen goes to the evaluator unchanged.
py::array_t<float> evaluate_soil_reflectivity(float frequency, const F32ArrayC& parameters, const F32ArrayC& cosines,
                                              bool allow_hallikainen) {
    mw::require_microwave_frequency(frequency);
    const mw::SoilParameters soil = mw::load_soil_parameters(view_of(parameters));
    const std::size_t n = mw::checked_cosine_count(view_of(cosines));
    py::array_t<float> out = rows_of(n, 2);
    mw::evaluate_microwave_soil_reflectivity(frequency, soil, cosines.data(), n, allow_hallikainen, out.mutable_data());
    return out;
}

// The soil record is loaded before the trunk record, so when both are bad the soil error is the
// one raised.
py::array_t<float> evaluate_trunk_ground(float frequency, const F32ArrayC& soil_parameters,
                                         const F32ArrayC& trunk_parameters, const F32ArrayC& directions_to_trunk,
                                         const F32ArrayC& directions_to_ground, const F32ArrayC& ground_normals) {
    mw::require_microwave_frequency(frequency);
    const mw::SoilParameters soil = mw::load_soil_parameters(view_of(soil_parameters));
    const mw::MwTrunkParams trunk = mw::load_trunk_parameters(view_of(trunk_parameters));
    // All three arrays are checked together and yield one row count. The evaluator gets three bare
    // pointers and this single n, so a shorter array would be read past its end without this step.
    const std::size_t n = mw::checked_direction_rows(view_of(directions_to_trunk), view_of(directions_to_ground),
                                                     view_of(ground_normals));
    py::array_t<float> out = rows_of(n, 2);
    mw::evaluate_microwave_trunk_ground(frequency, soil, trunk, directions_to_trunk.data(), directions_to_ground.data(),
                                        ground_normals.data(), n, out.mutable_data());
    return out;
}

// Follows the same sequence as evaluate_soil with a trunk record, but has no active switch.
py::array_t<float> evaluate_trunk(float frequency, const F32ArrayC& parameters, const F32ArrayC& cosines) {
    mw::require_microwave_frequency(frequency);
    const mw::MwTrunkParams trunk = mw::load_trunk_parameters(view_of(parameters));
    const std::size_t n = mw::checked_cosine_count(view_of(cosines));
    // Needs the loaded trunk and the frequency, and must precede the allocation so that a refusal
    // leaves no array behind.
    mw::require_trunk_temperature(frequency, trunk, kTrunkRecord);
    py::array_t<float> out = rows_of(n, 4);
    mw::evaluate_microwave_trunk(frequency, trunk, cosines.data(), n, out.mutable_data());
    return out;
}

}  // namespace

// Arguments may be passed by keyword here, so their names are part of the interface. Leaving out
// active or allow_hallikainen passes false.
void bind_microwave(py::module_& m) {
    m.def("_evaluate_microwave_soil", &evaluate_soil, py::arg("frequency"), py::arg("parameters"), py::arg("cosines"),
          py::arg("active") = false, docs::kEvaluateMicrowaveSoilDoc);
    m.def("_evaluate_microwave_soil_reflectivity", &evaluate_soil_reflectivity, py::arg("frequency"),
          py::arg("parameters"), py::arg("cosines"), py::arg("allow_hallikainen") = false,
          docs::kEvaluateMicrowaveSoilReflectivityDoc);
    m.def("_evaluate_microwave_trunk_ground", &evaluate_trunk_ground, py::arg("frequency"), py::arg("soil_parameters"),
          py::arg("trunk_parameters"), py::arg("directions_to_trunk"), py::arg("directions_to_ground"),
          py::arg("ground_normals"), docs::kEvaluateMicrowaveTrunkGroundDoc);
    m.def("_evaluate_microwave_trunk", &evaluate_trunk, py::arg("frequency"), py::arg("parameters"),
          py::arg("cosines"), docs::kEvaluateMicrowaveTrunkDoc);
}

}  // namespace tarn::bindings
