// The turbid domain unit of the OptiX module: the shared unit over the
// device candidate sampler, whose kernel file the caller names with each
// sampling call. A call that does not sample never reads that file.
#include <pybind11/pybind11.h>

#include <string>

#include "optix/bindings/optix_bindings.h"
#include "optix/context/optix_context.h"
#include "optix/sampling/turbid_sampling_device.h"
#include "optix/scene/scene_manager.h"
#include "shared_bindings/execution/python_interrupts.h"
#include "shared_bindings/units/turbid_domain_unit.h"

namespace tarn::bindings {
namespace {

struct OptixTurbidDomain {
    using Scene = optix::SceneManager;
    using Context = OptiXContext;
    static constexpr bool kCommitsRepeatedDomainOnce = false;
    static TurbidDomainLifecycleIdentity identity() {
        return {"optix", "optix.cuda.turbid_domain", "optix.cuda.device"};
    }
    static backend::TurbidDomainSampler sampler(Context& context, const std::string& artifact) {
        return [&context, artifact](const turbid::TurbidSamplingDebugRequest& request) {
            const PythonInterrupts interrupts;  // a large budget samples for a while
            return backend::debug_turbid_samples_optix(context, artifact, request);
        };
    }
};

}  // namespace

void bind_turbid_domain(pybind11::module_& m) { bind_turbid_domain_unit<OptixTurbidDomain>(m, "optix"); }

}  // namespace tarn::bindings
