/*
 * Copies a nested Python request into one owned C++ object, so that the arrays read here do not
 * depend on Python storage afterwards. The stable ids are read first because their length is the
 * element count that the other per-element arrays are measured against. Parallel columns are then
 * zipped into element records, the remaining arrays and scalars are copied, and the microclimate
 * values come from a mapping inside the request. The element view is set up and the whole request
 * validated only at the end.
 */
#include "shared_bindings/process/joint_thermo_physiology_request.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "shared_bindings/process/request_arrays.h"

namespace tarn::bindings {
namespace {

using backend::OwnedJointThermoPhysiologyRequest;

// A copy of the array under `key`, converted to T; with `expected` non-zero
// it must have that many values. The shape is checked as declared, before
// anything is converted or copied.
template <class T>
std::vector<T> read_joint_array(const py::dict& request, const char* key, std::size_t expected) {
    // The value is turned into an array twice: first with whatever type it declares, to look at
    // its shape, then as T. A plain number becomes a rank zero array and is refused like a nested
    // list.
    const py::object value = request_value(request, key);
    const auto refuse = [key] {
        throw std::invalid_argument(std::string(key) + " must be a contiguous one-dimensional array");
    };
    // NumPy's own error for a value it cannot make into an array is replaced by the message above.
    const py::object declared = py::reinterpret_steal<py::object>(
        py::detail::npy_api::get().PyArray_FromAny_(value.ptr(), nullptr, 0, 0, 0, nullptr));
    // A null return leaves a Python error pending. It is cleared before the C++ exception is
    // thrown, so that the two do not mix; refuse always throws, so control never goes past it.
    if (!declared) {
        PyErr_Clear();
        refuse();
    }
    const py::array shape = py::reinterpret_borrow<py::array>(declared);
    if (shape.ndim() != 1 || (expected != 0 && static_cast<std::size_t>(shape.shape(0)) != expected)) refuse();
    // Converts the array made above rather than the original value, so a Python list is walked
    // only once.
    const ConvertedArray<T> array = converted_array<T>(declared, key);
    return std::vector<T>(array.data(), array.data() + array.shape(0));
}

template <class T>
T scalar(const py::dict& mapping, const char* key) {
    return request_scalar<T>(mapping, key);
}

}  // namespace

OwnedJointThermoPhysiologyRequest parse_joint_thermo_physiology_request(const py::dict& request) {
    OwnedJointThermoPhysiologyRequest r;
    // An expected length of 0 leaves the length free, as it must be here, where n is not yet
    // known. With four stable ids, a fifth value in "areas" is refused.
    const std::vector<uint64_t> stable_ids = read_joint_array<uint64_t>(request, "stable_ids", 0);
    const std::size_t n = stable_ids.size();
    const std::vector<uint8_t> representation = read_joint_array<uint8_t>(request, "representation_codes", n);
    const std::vector<uint8_t> mode = read_joint_array<uint8_t>(request, "mode_codes", n);
    const std::vector<uint32_t> local = read_joint_array<uint32_t>(request, "local_indices", n);
    const std::vector<uint32_t> farquhar = read_joint_array<uint32_t>(request, "farquhar_indices", n);
    const std::vector<float> areas = read_joint_array<float>(request, "areas", n);
    const std::vector<uint8_t> dynamic = read_joint_array<uint8_t>(request, "dynamic", n);
    r.element_table.reserve(n);
    // Row i takes entry i of every column. Any nonzero dynamic code counts as true, so 0 gives
    // false and both 1 and 2 give true.
    for (std::size_t i = 0; i < n; ++i)
        r.element_table.push_back(
            {stable_ids[i], representation[i], mode[i], local[i], farquhar[i], areas[i], dynamic[i] != 0});

    r.domain_ids = read_joint_array<uint64_t>(request, "domain_ids", n);
    r.owner_ids = read_joint_array<uint64_t>(request, "owner_ids", n);
    r.transport_medium_ids = read_joint_array<int32_t>(request, "transport_medium_ids", n);
    r.transport_instance_ids = read_joint_array<int32_t>(request, "transport_instance_ids", n);
    // Passes 0 because the length of this array is not tied to the element count.
    r.terrain_primitive_indices = read_joint_array<uint32_t>(request, "terrain_primitive_indices", 0);
    // The shared table supplies both key and destination, so a new row there becomes another
    // required key of n floats.
    for (const backend::JointFloatArray& a : backend::kJointFloatArrays)
        r.*a.member = read_joint_array<float>(request, a.key, n);
    const py::array formulation = strict_array<uint8_t>(py::object(request["formulation"]), n,
                                                        "formulation must be a contiguous one-dimensional uint8 array");
    // The array is untyped, so its data comes as a void pointer; reading it as bytes rests on the
    // uint8 and contiguity demands made by strict_array.
    const auto* bytes = static_cast<const uint8_t*>(formulation.data());
    r.formulation.assign(bytes, bytes + n);

    r.max_iterations = scalar<int32_t>(request, "max_iterations");
    r.convergence_tolerance = scalar<float>(request, "convergence_tolerance");
    r.energy_tolerance = scalar<float>(request, "energy_tolerance");
    r.physiology_tolerance = scalar<float>(request, "physiology_tolerance");
    r.damping = scalar<float>(request, "damping");

    // Any mapping Python's dict() takes, such as a list of pairs.
    const py::dict microclimate{py::object(request["microclimate"])};
    // These six values come from the nested mapping; the ones after them are read from the outer
    // request again.
    r.air_temperature = scalar<float>(microclimate, "air_temperature");
    r.co2 = scalar<float>(microclimate, "co2");
    r.relative_humidity = scalar<float>(microclimate, "relative_humidity");
    r.pressure = scalar<float>(microclimate, "pressure");
    r.oxygen = scalar<float>(microclimate, "oxygen");
    r.wind_speed = scalar<float>(microclimate, "wind_speed");

    r.vapor_pressure = scalar<float>(request, "vapor_pressure");
    r.sky_lw_radiance = scalar<float>(request, "sky_lw_radiance");
    r.rays_per_element = scalar<int32_t>(request, "rays_per_element");
    r.max_depth = scalar<int32_t>(request, "max_depth");
    r.environment_fingerprint = scalar<uint64_t>(request, "environment_fingerprint");

    // Has to follow the loop that fills element_table: adding elements later could move their
    // storage.
    r.view_owned_elements();
    r.validate();
    return r;
}

}  // namespace tarn::bindings
