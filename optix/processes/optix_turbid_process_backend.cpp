#include "optix/processes/optix_turbid_process_backend.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/turbid/processes/turbid_process_commit.h"
#include "common/turbid/processes/turbid_static_physiology_state.h"
#include "common/turbid/turbid_state_packing.h"
#include "optix/device/scoped_device.h"
#include "optix/kernels/turbid/turbid_coupling.h"
#include "optix/kernels/turbid/turbid_kernel_steps.h"
#include "optix/kernels/turbid/turbid_static_physiology.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/artifact_contract.h"
#include "optix/simulator/drivers/driver_identity.h"
#include "optix/simulator/drivers/turbid_leaf_rrt_download.h"
#include "optix/simulator/simulator.h"

namespace tarn::optix {

// SHA-256 of "tarn optix turbid processes v1".
const char kTurbidProcessSourceIdentity[] = "32bb714a123d0759dd0e878b7472f78cf60a4c1f1ab9cbcc5d87db5b47baa62e";

namespace {

// The staging steps' check, every process alike.
const kernels::TurbidKernelSteps kSteps("OptiX resident Turbid radiation: ");

template <class T>
std::vector<T> values_of(turbid::TurbidSpan<T> span) {
    return std::vector<T>(span.data, span.data + span.count);
}

}  // namespace

backend::ExecutionRecord OptixTurbidProcessBackend::execution_record(backend::ExecutionWorkflow workflow,
                                                                     const char* process) {
    backend::ExecutionRecord record;
    record.backend = backend::ExecutionBackend::optix;
    record.workflow = workflow;
    record.executor = std::string("optix.cuda.") + process;
    record.native = true;
    return record;
}

bool OptixTurbidProcessBackend::has_field_program_requirements() {
    return scene_.field_program_requirements().has_value();
}

backend::FieldProgramSelection OptixTurbidProcessBackend::check_field_program_contract() {
    backend::FieldProgramRequirements compiler = begin_identity_check(scene_);
    backend::NativeArtifact artifact = finish_identity_check(compiler, /*turbid=*/true, compiler.profile,
                                                             /*key_number=*/128, kTurbidProcessSourceIdentity);
    return {std::move(compiler), std::move(artifact)};
}

cuda::ScopedDevice OptixTurbidProcessBackend::device_guard() const {
    return cuda::ScopedDevice(scene_.context().device_id(), "Failed to set CUDA device: ");
}

bool OptixTurbidProcessBackend::is_built() const { return scene_.is_built(); }

std::size_t OptixTurbidProcessBackend::optical_turbid_media() const { return scene_.optical_turbid_media().size(); }

std::size_t OptixTurbidProcessBackend::instance_count() const {
    return static_cast<std::size_t>(scene_.num_instances());
}

const backend::TurbidDomainStorage& OptixTurbidProcessBackend::turbid_domains() const {
    return scene_.turbid_residency().domains;
}

const backend::TurbidStateStorage& OptixTurbidProcessBackend::turbid_states() const {
    return scene_.turbid_residency().states;
}

void OptixTurbidProcessBackend::require_lookup_tables(const char* process) const {
    if (scene_.lookup_instance_count() != static_cast<uint32_t>(scene_.num_instances()))
        throw std::runtime_error(std::string(process) +
                                 " requires resident instance lookup tables prepared by the process scene build. No "
                                 "fallback was performed.");
}

void OptixTurbidProcessBackend::check_process_scene(const char* process) const {
    if (is_built() && optical_turbid_media() != 0) require_lookup_tables((std::string("OptiX ") + process).c_str());
}

backend::TurbidLeafRRTResult OptixTurbidProcessBackend::trace_leaf_rrt(const requests::LeafRRTRequest& request) const {
    require_lookup_tables(request.thermal_mode ? "OptiX Turbid energy balance" : "OptiX Turbid radiation");
    if (simulator_ == nullptr) throw std::logic_error("the OptiX turbid leaf transport needs a simulator");
    Simulator::TurbidLeafRRTParams params;
    params.request = request;
    return download_turbid_leaf_rrt(simulator_->run_turbid_leaf_rrt_device(scene_, params));
}

void OptixTurbidProcessBackend::run_static_physiology_kernel(backend::TurbidStaticPhysiologyAssembly& assembly) const {
    const TurbidStateDeviceView radiation = scene_.turbid_state_device_view(assembly.radiation.token);
    if (radiation.state_array == 0 || radiation.status_words == 0)
        throw std::runtime_error(
            "OptiX StaticPhysiology requires resident radiation device buffers. No fallback was performed.");
    const TurbidDomainDeviceView domain = scene_.turbid_domain_device_view(assembly.radiation.domain_id);
    const backend::TurbidStaticPhysiologyRequestView& v = assembly.view;
    const uint64_t n = assembly.n;
    const cuda::ScopedDevice guard = device_guard();
    const cuda::DeviceBuffer<float> state =
        kSteps.temporary<float>(uint64_t{backend::kTurbidStatePlanes} * n, "state allocation");
    const cuda::DeviceBuffer<uint32_t> status = kSteps.temporary<uint32_t>(n, "convergence allocation");
    kSteps.check(cuda::fill_zero(state.data(), state.bytes()), "state clear");
    std::vector<uint8_t> formulations;
    backend::assemble_turbid_static_physiology_optix(
        {radiation.state_array, domain.owner_offsets, reinterpret_cast<uint64_t>(state.data()),
         reinterpret_cast<uint64_t>(status.data())},
        static_cast<uint32_t>(n), values_of(v.owners), values_of(v.co2), values_of(v.relative_humidity),
        values_of(v.pressure), values_of(v.oxygen), values_of(v.vapor_pressure),
        static_cast<int32_t>(v.max_iterations), v.tolerance, formulations,
        {backend::TurbidStateField::kAn, backend::TurbidStateField::kGs, backend::TurbidStateField::kCi,
         backend::TurbidStateField::kPhiF});
    backend::unpack_turbid_state_branches(kSteps.download(state.data(), state.size(), "state download"),
                                          kSteps.download(status.data(), n, "convergence download"), n,
                                          assembly.candidate.sunlit, assembly.candidate.shaded);
}

void OptixTurbidProcessBackend::run_coupling_kernel(backend::TurbidEnergyBalanceCoupling& coupling,
                                                    backend::TurbidCouplingKernel kernel) const {
    const cuda::ScopedDevice guard = device_guard();
    backend::run_turbid_coupling_optix(coupling, kernel);
}

void OptixTurbidProcessBackend::commit_turbid_states(backend::TurbidStateStorage&& states) {
    backend::commit_turbid_process_states(scene_, std::move(states));
}

}  // namespace tarn::optix
