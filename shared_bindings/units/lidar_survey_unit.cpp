// The LiDAR survey unit: a declared acquisition (scanner, platform, legs)
// compiled into the pulses a LiDAR simulation fires. The declaration is read
// with the interpreter lock held; the pulses are generated without it. Every
// module binds this body and names itself as the compiler backend.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/lidar/lidar_survey.h"
#include "shared_bindings/docs/lidar_survey_docs.h"
#include "shared_bindings/execution/interpreter_exit.h"
#include "shared_bindings/request_values.h"
#include "shared_bindings/units/unit_binders.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;
using lidar::LidarSurveyDeclaration;

// A missing key raises the mapping's own KeyError; a value of the wrong type
// the binding layer's cast error naming the key.
double required_double(const py::dict& mapping, const char* key) { return request_value_as<double>(mapping[key], key); }

std::string required_str(const py::dict& mapping, const char* key) {
    return request_value_as<std::string>(mapping[key], key);
}

// Anything the dict constructor accepts.
py::dict as_dict(const py::object& value) { return py::dict(value); }

void read_z(const py::object& z, bool& has_z, double& value) {
    has_z = !z.is_none();
    if (has_z) value = request_value_as<double>(z, "z");
}

void read_legs(const py::dict& declaration, LidarSurveyDeclaration& d) {
    // A tuple of the legs as given: reading a leg can run Python code that
    // changes the list, and so free legs an iterator over it would still read.
    const py::tuple legs = py::tuple(py::object(declaration["legs"]));
    for (const py::handle item : legs) {
        const py::dict leg = as_dict(py::reinterpret_borrow<py::object>(item));
        const std::string kind = required_str(leg, "kind");
        const py::object z = leg["z"];
        if (kind == "waypoint") {
            lidar::LidarSurveyWaypoint w;
            w.x = required_double(leg, "x");
            w.y = required_double(leg, "y");
            read_z(z, w.has_z, w.z);
            w.active = request_value_as<bool>(leg["active"], "active");
            d.waypoints.push_back(w);
        } else if (kind == "scan_position") {
            lidar::LidarSurveyScanPosition p;
            p.x = required_double(leg, "x");
            p.y = required_double(leg, "y");
            read_z(z, p.has_z, p.z);
            p.azimuth_min = required_double(leg, "azimuth_min");
            p.azimuth_max = required_double(leg, "azimuth_max");
            p.zenith_min = required_double(leg, "zenith_min");
            p.zenith_max = required_double(leg, "zenith_max");
            d.scan_positions.push_back(p);
        } else {
            throw py::value_error("unknown LiDAR survey leg kind: " + kind);
        }
    }
}

LidarSurveyDeclaration read_declaration(const py::dict& declaration) {
    if (request_value_as<int32_t>(declaration["schema_revision"], "schema_revision") != 1)
        throw py::value_error("unsupported native LiDAR survey declaration schema");
    LidarSurveyDeclaration d;
    d.scene_width = required_double(declaration, "scene_width");
    d.scene_depth = required_double(declaration, "scene_depth");

    const py::dict scanner = as_dict(declaration["scanner"]);
    d.pulse_rate = required_double(scanner, "pulse_rate");
    d.scan_freq = required_double(scanner, "scan_freq");
    d.scan_angle = required_double(scanner, "scan_angle");
    d.rotating_optics = required_str(scanner, "optics") == "rotating";
    const py::object resolution = scanner["angular_resolution"];
    d.has_angular_resolution = !resolution.is_none();
    if (d.has_angular_resolution) d.angular_resolution = request_value_as<double>(resolution, "angular_resolution");

    const py::dict platform = as_dict(declaration["platform"]);
    const std::string kind = required_str(platform, "kind");
    d.altitude = required_double(platform, "altitude");
    d.height = required_double(platform, "height");
    d.speed = required_double(platform, "speed");
    d.platform = lidar::parse_lidar_platform_kind(kind);

    read_legs(declaration, d);
    return d;
}

// A NumPy array that takes over `values` without copying them.
template <class T>
py::array_t<T> adopt(std::vector<T>&& values, std::vector<py::ssize_t> shape) {
    auto owner = std::make_unique<std::vector<T>>(std::move(values));
    T* data = owner->data();
    py::capsule keep(owner.get(), [](void* p) { delete static_cast<std::vector<T>*>(p); });
    owner.release();
    return py::array_t<T>(std::move(shape), data, keep);
}

py::dict compile_lidar_survey(const py::dict& declaration, const char* compiler_backend) {
    const LidarSurveyDeclaration d = read_declaration(declaration);
    lidar::LidarSurveyPulses pulses;
    {
        const ReleasedInterpreter unlocked;
        pulses = lidar::compile_lidar_survey_pulses(d);
    }
    const auto n = static_cast<py::ssize_t>(pulses.times_seconds.size());
    py::dict out;
    out["pulses"] = adopt(std::move(pulses.rays), {n, 6});
    out["times_seconds"] = adopt(std::move(pulses.times_seconds), {n});
    out["compiler_backend"] = compiler_backend;
    out["native"] = true;
    return out;
}

}  // namespace

void bind_lidar_survey(py::module_& m, const char* compiler_backend) {
    m.def(
        "compile_lidar_survey",
        [compiler_backend](const py::dict& declaration) { return compile_lidar_survey(declaration, compiler_backend); },
        py::arg("declaration"), kCompileLidarSurveyDoc);
}

}  // namespace tarn::bindings
