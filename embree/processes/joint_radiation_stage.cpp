/*
 * Builds a local process backend from the context's scene and leaf transport, then runs the shared
 * radiation stage on a view of it, which the backend outlives.
 */
#include "embree/processes/joint_radiation_stage.h"

#include "common/process/joint/joint_thermo_physiology_process.h"
#include "embree/processes/cpu_joint_process_backend.h"

namespace tarn::embree {

void stage_joint_radiation(const JointRadiationContext& context) {
    const CpuJointProcessBackend cpu(context.scene, nullptr, context.rrt);
    const backend::JointRadiationScene view = backend::joint_radiation_scene(cpu);
    backend::stage_joint_radiation({view, context.request, context.state, context.publication});
}

}  // namespace tarn::embree
