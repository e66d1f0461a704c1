#pragma once
// The joint thermo-physiology solve of one request on the device: the
// request uploaded once, the values buffer seeded from the request, the
// host's outer iteration (common/process/joint/joint_coupling_loop.h) over
// device passes (source publication, the caller's radiation pass, the
// element solve and a 48-byte status download), and one download of the
// values at the end. The scene is only read.

#include <cstdint>
#include <functional>
#include <vector>

#include "common/process/joint/joint_radiation_stage.h"
#include "common/process/joint/staged_joint_thermo_physiology.h"
#include "common/process/joint_thermo_physiology_request.h"
#include "common/process/joint_thermo_physiology_state.h"
#include "optix/device/device_buffer.h"
#include "optix/kernels/joint/joint_thermo_physiology_kernels.h"

namespace tarn::optix {

// Traces the longwave that reaches every scene primitive and, with turbid
// owners, every sample of their domain from the sources just published on
// the device; the returned arrays stay valid until the next call.
using JointDeviceRadiation = std::function<JointIncidentDevice(const JointSourceArrays&)>;

// The resident domain of the request's turbid owners: its radiation state's
// planes and its owner offsets on the device, its sample count and the
// element carrying each owner.
struct JointTurbidResidency {
    uint64_t domain = 0;
    const float* radiation_values = nullptr;  // 32 planes x samples
    const uint64_t* owner_offsets = nullptr;  // owners + 1
    uint32_t samples = 0;
    std::vector<uint32_t> owner_rows;
};

struct JointDeviceScene {
    // Counts and tables the host source rules read (domains, geometry and
    // tracing are not called).
    const backend::JointRadiationScene& scene;
    const std::vector<float>& primitive_areas;  // one per scene primitive
    JointDeviceRadiation radiation;
    // A test's one-shot failure of the k-th non-empty thermal source upload
    // (0 or null: none); reset to 0 when it fires.
    uint32_t* thermal_allocation_failure = nullptr;
    // Null without turbid owners.
    const JointTurbidResidency* turbid = nullptr;
};

// The device side of a run: its values buffer and the work it counted.
struct JointDeviceRun {
    cuda::DeviceBuffer<float> values;  // kJointColumns x elements, as the last pass left it
    uint64_t transport_traces = 0, iteration_dispatches = 0, scalar_downloads = 0;
};

struct JointDeviceSolve {
    backend::JointThermoPhysiologyState state;  // without identity
    backend::JointThermalSourcePublication publication;
    // A converged run's static-physiology state of the turbid domain.
    std::vector<backend::JointAssembledTurbidState> assembled;
    JointDeviceRun run;
};

// The one turbid domain whose owners `request` names, 0 when it names none.
// The element solve reads the samples of one resident domain, so a zero
// identifier or a second, different one is a std::runtime_error.
uint64_t joint_turbid_domain(const backend::OwnedJointThermoPhysiologyRequest& request);

// The view's counts, first terrain element and scalars of the request; its
// addresses are left as they are.
void describe_joint_request(JointDeviceView& view, const backend::OwnedJointThermoPhysiologyRequest& request,
                            uint32_t primitives, uint32_t instances, uint32_t owners);

// The turbid owners of one domain at most (refused as joint_turbid_domain
// refuses them), whose samples the radiation pass returns; a domain without
// `scene.turbid` buffers is a std::runtime_error. Elements naming primitives
// or instances outside the scene are refused as the host radiation stage refuses them, before any
// device work; a failed device step throws "<step>: <CUDA error text>" with
// every device array freed.
JointDeviceSolve solve_joint_on_device(const backend::OwnedJointThermoPhysiologyRequest& request,
                                       const JointDeviceScene& scene);

}  // namespace tarn::optix
