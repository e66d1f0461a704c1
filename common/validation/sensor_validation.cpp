#include "common/validation/sensor_validation.h"

#include <string>

#include "common/geometry/constants.h"
#include "common/validation/device_indexing.h"
#include "common/validation/value_rules.h"

namespace tarn::backend {

void validate_sensor(const SensorData& s, const char* transform_argument) {
    const auto kind = [](SensorType t) { return static_cast<int64_t>(t); };
    // Kinds 2 and 5 would trace no primary ray: an image of zeros.
    require_one_of("sensor type", s.type,
                   {kind(SensorType::Orthographic), kind(SensorType::Perspective), kind(SensorType::Pushbroom),
                    kind(SensorType::Fisheye), kind(SensorType::Cone)});
    require_at_least("sensor width", s.width, 1);
    require_at_least("sensor height", s.height, 1);
    // Pixels are numbered by 32-bit signed indices on every backend.
    if (static_cast<uint64_t>(s.width) * static_cast<uint64_t>(s.height) > kMaxDeviceIndexedCount)
        throw_bad_value("sensor width * height", " must be at most " + std::to_string(kMaxDeviceIndexedCount) +
                                                     " pixels");
    // Perspective and pushbroom images take tan(fov / 2); fisheye and cone
    // sensors see up to the whole sphere. An orthographic sensor ignores it
    // (its record may carry any value there).
    const auto type = static_cast<SensorType>(s.type);
    if (type == SensorType::Perspective || type == SensorType::Pushbroom) {
        if (!(s.fov > 0.0f && s.fov < kPiDouble))
            throw_bad_value("fov", " must be above 0 and below 180 degrees for this sensor type");
    } else if (type != SensorType::Orthographic && !(s.fov > 0.0f && s.fov <= 2.0 * kPiDouble)) {
        throw_bad_value("fov", " must be above 0 and at most 360 degrees");
    }
    if (type == SensorType::Orthographic) {
        require_positive("ortho_w", s.ortho_width);
        require_positive("ortho_h", s.ortho_height);
    }
    require_in_range("ortho_w", s.ortho_width, 0.0, 2.0 * kMaxWorldCoordinate);
    require_in_range("ortho_h", s.ortho_height, 0.0, 2.0 * kMaxWorldCoordinate);
    require_affine_transform(transform_argument, s.camera_to_world);
}

}  // namespace tarn::backend
