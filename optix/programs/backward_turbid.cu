// Module "backward_optical_turbid": the backward samples of scenes with
// optical turbid media, one launch index per pixel of the launch's rows,
// traced by the CPU's turbid path over the device's walk query. A sample
// that ends on a transport fault adds nothing and sets the fault's bits in
// the launch's status word.
#include "common/transport/backward_turbid_sample.h"
#include "optix/programs/backward_launch_view.h"
#include "optix/programs/device_api.h"
#include "optix/programs/turbid_launch_view.h"

namespace tarn::optix::programs {
namespace {

TARN_HOST_DEVICE void trace_turbid_pixel() {
    const LaunchParams& p = device::launch_params();
    DeviceTurbidContext c;
    init_device_turbid_context(c, p);
    trace_launch_pixel(p, c, [&](transport::BackwardSampleStart& start, DevicePathRecord& rec) {
        return transport::trace_backward_turbid_path(c, start, rec);
    });
}

}  // namespace
}  // namespace tarn::optix::programs

TARN_OPTIX_PROGRAM(raygen, backward_turbid) { tarn::optix::programs::trace_turbid_pixel(); }
