#pragma once
// The start every backward sample shares, on the CPU and in the device
// programs: the random stream of the pixel and pass, the primary ray of the
// sensor, terrain following, the cone sensor's weight and the placement into
// a periodic tile. The view supplies the sensor, the sun, the tile and the
// two steps that need the scene or host-only data (neighbour rays for
// texture footprints, terrain following).
//
// View: sensor(), sun(), tile_width(), tile_height(), scene_max_z(),
// periodic_crossings(), terrain_following(), make_differentials(x, y, u1,
// u2, ray, out), follow_terrain(ray) (transport::follow_terrain at the
// scene's top).

#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/larger_number.h"
#include "common/geometry/sensor_data.h"
#include "common/geometry/start_clearance.h"
#include "common/geometry/vector_math.h"
#include "common/geometry/vector_types.h"
#include "common/sampling/cone_sensor_sampling.h"
#include "common/sampling/pcg32.h"
#include "common/sampling/periodic_ray_entry.h"
#include "common/sampling/tile_rule.h"
#include "common/sensors/acquisition_geometry.h"

namespace tarn::transport {

struct BackwardRay {
    float3 o, d;
};

// The two neighbour rays of a pixel, valid only while the path is on its
// primary ray and both exist.
struct BackwardDifferentials {
    BackwardRay dx, dy;
    bool valid = false;
};

struct BackwardSampleStart {
    int32_t pixel = 0;  // x + y * width
    RNG rng;
    BackwardRay ray;
    BackwardDifferentials differentials;
    float weight = 1.0f;  // the cone sensor's weight of the sample
};

// Moves the primary ray so it ends on the terrain point below where it
// crosses z = 0, starting where it comes down through the scene's `top` (a
// start_clearance above it): a start a fixed distance back would lose the
// point to rounding in a small scene. A ray that does not descend has no
// terrain point ahead and stays. `down(probe, t)` finds the distance
// straight down from a point to the scene, false when nothing is below.
template <class Down>
TARN_HOST_DEVICE void follow_terrain(BackwardRay& r, float top, const Down& down) {
    if (!(r.d.z < 0.0f)) return;
    const float t0 = -r.o.z / r.d.z;
    const float3 probe{r.o.x + t0 * r.d.x, r.o.y + t0 * r.d.y, r.o.z};
    float t = 0.0f;
    if (!down(probe, t)) return;
    const float3 terrain{probe.x, probe.y, r.o.z - t};
    const float rise = larger_number(0.0f, top - terrain.z);
    const float magnitude = larger_number(larger_number(fabsf(terrain.x), fabsf(terrain.y)),
                                          larger_number(fabsf(terrain.z), fabsf(top)));
    r.o = terrain - ((rise + start_clearance(rise, magnitude)) / -r.d.z) * r.d;
}

// Seeds, draws and places the primary ray of pixel (x, y) of an image
// `width` wide in pass `pass`. False when the pixel has no ray in this pass:
// the sample then adds nothing at all.
template <class View>
TARN_HOST_DEVICE bool begin_backward_path(const View& view, int32_t x, int32_t y, int32_t width, int32_t pass,
                                          BackwardSampleStart& out) {
    out.pixel = x + y * width;
    out.rng = pixel_stream(static_cast<uint32_t>(out.pixel), static_cast<uint64_t>(pass));
    const float u1 = out.rng.next_float(), u2 = out.rng.next_float();
    BackwardRay& ray = out.ray;
    const backend::SensorData& sensor = view.sensor();
    if (!sensor::optical_backward_acquisition_geometry_dispatch(sensor.type, sensor, x, y, u1, u2, ray.o, ray.d))
        return false;
    view.make_differentials(x, y, u1, u2, ray, out.differentials);
    if (view.terrain_following()) view.follow_terrain(ray);
    out.weight = 1.0f;
    if (sensor.type == static_cast<int32_t>(backend::SensorType::Cone))
        out.weight = sample_cone_sensor_direction(sensor, view.sun(), out.rng, ray.d);
    if (scene_is_tiled(view.periodic_crossings(), view.tile_width(), view.tile_height())) {
        out.differentials.valid = false;
        enter_periodic_tile(ray.o, ray.d, view.tile_width(), view.tile_height(), view.scene_max_z());
    }
    return true;
}

}  // namespace tarn::transport
