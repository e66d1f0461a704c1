/*
 * Carries sensor, direction and repetition values between Python and the native structs.
 * sensor_record and sensor_config_dict run in opposite directions but are not exact inverses: the
 * field of view goes in as degrees and is read back in radians.
 */
#include "shared_bindings/scene/sensor_arguments.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/geometry/constants.h"

namespace tarn::bindings {

backend::SensorData sensor_record(int32_t type, int32_t width, int32_t height, float ortho_w, float ortho_h,
                                  const F32Array& camera_transform, float fov_degrees, int32_t projection_type) {
    require_one_dimensional(camera_transform);
    backend::SensorData sensor;
    sensor.type = type;
    sensor.width = width;
    sensor.height = height;
    auto m = camera_transform.unchecked<1>();
    // Bounded by both lengths: a 20-value array is cut at 16, and a 12-value one leaves the last
    // four entries as the record was constructed.
    for (py::ssize_t k = 0; k < std::min<py::ssize_t>(m.shape(0), 16); ++k) sensor.camera_to_world[k] = m(k);
    // 90 degrees is stored as about 1.5708.
    sensor.fov = fov_degrees * kPi / 180.0f;
    sensor.ortho_width = ortho_w;
    sensor.ortho_height = ortho_h;
    sensor.projection_type = projection_type;
    return sensor;
}

py::dict sensor_config_dict(const backend::SensorData& sensor) {
    py::dict d;
    d["type"] = sensor.type;
    d["width"] = sensor.width;
    d["height"] = sensor.height;
    d["ortho_width"] = sensor.ortho_width;
    d["ortho_height"] = sensor.ortho_height;
    d["fov"] = sensor.fov;
    d["projection_type"] = sensor.projection_type;
    // The temporary vector copies the matrix, so the returned array does not alias the record.
    d["camera_to_world"] = to_numpy(std::vector<float>(sensor.camera_to_world, sensor.camera_to_world + 16));
    return d;
}

float3 read_direction(const F32Array& direction, const char* what) {
    require_one_dimensional(direction);
    // Must precede the reads below, which are not bounds-checked. Values after the third are
    // ignored.
    if (direction.shape(0) < 3) throw std::invalid_argument(std::string(what) + " must contain three values");
    auto v = direction.unchecked<1>();
    return {v(0), v(1), v(2)};
}

py::tuple repetitive_config_tuple(const RepetitionSettings& r) {
    return py::make_tuple(r.num_repetitions, r.scene_x_size, r.scene_y_size);
}

}  // namespace tarn::bindings
