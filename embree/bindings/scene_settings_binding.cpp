#include <pybind11/stl.h>

#include <stdexcept>

#include "embree/bindings/scene_method_wrappers.h"

namespace tarn::bindings {
namespace {

// The first three values of a one-dimensional direction array.
float3 read_direction(const F32Array& direction, const char* what) {
    require_one_dimensional(direction);
    if (direction.shape(0) < 3) throw std::invalid_argument(std::string(what) + " must contain three values");
    auto v = direction.unchecked<1>();
    return {v(0), v(1), v(2)};
}

}  // namespace

void py_set_sensor(EmbreeSceneManager& s, int32_t type, int32_t width, int32_t height, float ortho_w, float ortho_h,
                   const F32Array& cam_xform, float fov, int32_t projection_type, bool terrain_following) {
    require_one_dimensional(cam_xform);
    backend::SensorData sensor;
    sensor.type = type;
    sensor.width = width;
    sensor.height = height;
    auto m = cam_xform.unchecked<1>();
    for (py::ssize_t k = 0; k < std::min<py::ssize_t>(m.shape(0), 16); ++k) sensor.camera_to_world[k] = m(k);
    sensor.fov = fov * 3.1415927f / 180.0f;
    sensor.ortho_width = ortho_w;
    sensor.ortho_height = ortho_h;
    sensor.projection_type = projection_type;
    s.set_sensor(sensor);
    s.set_terrain_following(terrain_following);
}

py::dict py_sensor_config(const EmbreeSceneManager& s) {
    const backend::SensorData& sensor = s.sensor();
    py::dict d;
    d["type"] = sensor.type;
    d["width"] = sensor.width;
    d["height"] = sensor.height;
    d["ortho_width"] = sensor.ortho_width;
    d["ortho_height"] = sensor.ortho_height;
    d["fov"] = sensor.fov;
    d["projection_type"] = sensor.projection_type;
    d["camera_to_world"] = to_numpy(std::vector<float>(sensor.camera_to_world, sensor.camera_to_world + 16));
    return d;
}

void py_set_emitter(EmbreeSceneManager& s, int32_t type, const F32Array& direction, int32_t spectral_offset) {
    s.set_emitter(type, read_direction(direction, "emitter direction"), spectral_offset);
}

void py_update_emitter_direction(EmbreeSceneManager& s, const F32Array& direction) {
    s.update_emitter_direction(read_direction(direction, "emitter direction"));
}

void py_upload_spectral_params(EmbreeSceneManager& s, const F32Array& values) {
    require_one_dimensional(values);
    auto v = values.unchecked<1>();
    std::vector<float> table(static_cast<std::size_t>(v.shape(0)));
    for (py::ssize_t k = 0; k < v.shape(0); ++k) table[static_cast<std::size_t>(k)] = v(k);
    s.upload_spectral_params(table);
}

void py_set_thermal_mode(EmbreeSceneManager& s, bool enabled, const py::list& wavelengths) {
    std::vector<float> w;
    w.reserve(wavelengths.size());
    for (const py::handle item : wavelengths) w.push_back(number_to_float(item, "set_thermal_mode: wavelengths"));
    s.set_thermal_mode(enabled, w);
}

py::tuple py_repetitive_config(const EmbreeSceneManager& s) {
    const auto& r = s.repetition();
    return py::make_tuple(r.num_repetitions, r.scene_x_size, r.scene_y_size);
}

}  // namespace tarn::bindings
