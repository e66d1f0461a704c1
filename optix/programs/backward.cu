// Module "backward_optical*" of scenes without optical turbid media: one
// launch index per pixel of the launch's rows, the pass's samples of that
// pixel traced by the CPU's surface path over the device's queries, each
// sample's radiance added to the film as a share of the mean and to the
// requested sums. Every pixel draws its own stream per sample, so the image
// does not depend on the launch shape or order. The module files of the
// variants compile this source with their variant's define.
#include "common/transport/backward_path_events.h"
#include "common/transport/backward_sample_start.h"
#include "common/transport/backward_surface_path.h"
#include "optix/programs/backward_launch_view.h"
#include "optix/programs/device_api.h"

namespace tarn::optix::programs {
namespace {

TARN_HOST_DEVICE void trace_launch_pixel() {
    const LaunchParams& p = device::launch_params();
    const SceneData& s = p.scene;
    const DeviceBackwardContext c = device_backward_context(p);
    const unsigned x = device::launch_index_x(), row = device::launch_index_y();
    const std::int32_t y = p.first_row + static_cast<std::int32_t>(row);
    const std::int32_t width = s.sensor.width, bands = c.bands;
    if (bands <= 0 || p.samples_per_pixel <= 0) return;
    const std::int64_t path = static_cast<std::int64_t>(row) * width + x;
    const std::int64_t pixel = static_cast<std::int64_t>(y) * width + x;
    const std::int64_t entries = static_cast<std::int64_t>(width) * s.sensor.height * bands;
    const std::int64_t first = pixel * bands;

    DevicePathRecord rec;
    const bool dynamic = p.dynamic_throughput != 0;
    rec.throughput.values = reinterpret_cast<float*>(dynamic ? p.dynamic_throughput : p.throughput) + path * bands;
    if (dynamic && p.dynamic_radiance != 0) rec.radiance_d = reinterpret_cast<double*>(p.dynamic_radiance) + path * bands;
    else rec.radiance_f = reinterpret_cast<float*>(p.radiance) + path * bands;
    rec.entries = entries;
    if (c.request.event_aov) rec.aovs = reinterpret_cast<double*>(p.event_aovs) + first;
    if (c.request.scattering_order) rec.orders = reinterpret_cast<double*>(p.order_accumulators) + first;

    float* film = reinterpret_cast<float*>(p.film) + first;
    double* sum = c.request.standard_error ? reinterpret_cast<double*>(p.pixel_sum) + first : nullptr;
    double* sum_squares = c.request.standard_error ? reinterpret_cast<double*>(p.pixel_sum_squares) + first : nullptr;
    const double share = 1.0 / static_cast<double>(p.samples_per_pixel);
    const LaunchStartView start_view{s, c.query};
    const DeviceSurfaceView view{c, p.max_depth, s.scene_min[2], s.scene_max[2]};
    const transport::PrimaryTrace<backend::RayHit> untraced{};

    for (std::int32_t k = 0; k < p.pass_samples; ++k) {
        transport::BackwardSampleStart start;
        if (!transport::begin_backward_path(start_view, static_cast<std::int32_t>(x), y, width, p.sample_offset + k,
                                            start))
            continue;
        for (std::int32_t b = 0; b < bands; ++b) {
            rec.throughput[b] = start.weight;
            if (rec.radiance_d != nullptr) rec.radiance_d[b] = 0.0;
            else rec.radiance_f[b] = 0.0f;
        }
        transport::trace_backward_surface_path(view, DeviceSurfaceQueries{}, start, untraced, rec);
        for (std::int32_t b = 0; b < bands; ++b) {
            const double r = rec.radiance(b);
            film[b] = static_cast<float>(static_cast<double>(film[b]) + r * share);
            if (sum != nullptr) {
                sum[b] += r;
                sum_squares[b] += r * r;
            }
        }
    }
}

}  // namespace
}  // namespace tarn::optix::programs

TARN_OPTIX_PROGRAM(raygen, backward) { tarn::optix::programs::trace_launch_pixel(); }
