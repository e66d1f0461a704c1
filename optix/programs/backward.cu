// Module "backward_optical*" of scenes without optical turbid media: one
// launch index per pixel of the launch's rows, the pass's samples of that
// pixel traced by the CPU's surface path over the device's queries. Every
// pixel draws its own stream per sample, so the image does not depend on
// the launch shape or order.
#include "common/transport/backward_surface_path.h"
#include "optix/programs/backward_launch_view.h"
#include "optix/programs/device_api.h"

namespace tarn::optix::programs {
namespace {

TARN_HOST_DEVICE void trace_surface_pixel() {
    const LaunchParams& p = device::launch_params();
    const DeviceBackwardContext c = device_backward_context(p);
    const DeviceSurfaceView view{c, p.max_depth, p.scene.scene_min[2], p.scene.scene_max[2]};
    const transport::PrimaryTrace<backend::RayHit> untraced{};
    trace_launch_pixel(p, c, [&](transport::BackwardSampleStart& start, DevicePathRecord& rec) {
        transport::trace_backward_surface_path(view, DeviceSurfaceQueries{}, start, untraced, rec);
        return std::uint32_t{0};
    });
}

}  // namespace
}  // namespace tarn::optix::programs

TARN_OPTIX_PROGRAM(raygen, backward) { tarn::optix::programs::trace_surface_pixel(); }
