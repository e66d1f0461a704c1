/*
 * Supplies the OptiX side of the turbid processes: facts about the scene, the leaf transport, the
 * state kernels and the commit of finished states. Radiation and static physiology follow one
 * path: look up resident device arrays, stage new ones, let a kernel fill them, and copy the
 * values back for the host store. The staged arrays then travel with that host copy, so a commit
 * can hand both to the scene. The energy balance instead gets a separate passes object that keeps
 * its arrays between steps. Leaf transport needs a simulator, and the methods that use it throw
 * std::logic_error when the pointer is null.
 */
#include "optix/processes/optix_turbid_process_backend.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/turbid/processes/turbid_process_commit.h"
#include "common/turbid/processes/turbid_radiation_process.h"
#include "common/turbid/processes/turbid_radiation_transport.h"
#include "common/turbid/processes/turbid_static_physiology_state.h"
#include "common/turbid/turbid_state_packing.h"
#include "optix/device/scoped_device.h"
#include "optix/kernels/turbid/turbid_kernel_steps.h"
#include "optix/kernels/turbid/turbid_state.h"
#include "optix/kernels/turbid/turbid_static_physiology.h"
#include "optix/processes/optix_turbid_coupling_passes.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/artifact_contract.h"
#include "optix/simulator/drivers/driver_identity.h"
#include "optix/simulator/drivers/turbid_leaf_rrt_download.h"
#include "optix/simulator/simulator.h"
#include "optix/turbid/optix_turbid_buffers.h"

namespace tarn::optix {

// SHA-256 of "tarn optix turbid processes v1".
const char kTurbidProcessSourceIdentity[] = "32bb714a123d0759dd0e878b7472f78cf60a4c1f1ab9cbcc5d87db5b47baa62e";

namespace {

// The staging steps' check, every process alike.
const kernels::TurbidKernelSteps kSteps(kTurbidStagingCheck);

// Copies the span into an owned vector. A count of 0 gives an empty vector even when data is null,
// since adding 0 to a null pointer is defined in C++.
template <class T>
std::vector<T> values_of(turbid::TurbidSpan<T> span) {
    return std::vector<T>(span.data, span.data + span.count);
}

// The radiation state the device assembled into `staged`, as the host store
// keeps it: planes, flags and the three spectra of each branch.
backend::TurbidStateCandidate read_radiation_state(const OptixTurbidStateBuffers& staged, uint64_t n,
                                                   const backend::OwnedTurbidRadiationRequest& request) {
    const backend::TurbidRadiationRequestView& v = request.view;
    // The product is formed in 64 bits. With 10 samples and 4 bands there are 40 cells, so the
    // download of a branch's three spectra below asks for 120 floats.
    const uint64_t bands = v.band_count, cells = n * bands;
    // array selects one of the staged arrays, and step names the download in the error if it
    // fails.
    const auto floats = [&](int array, uint64_t count, const char* step) {
        return kSteps.download(reinterpret_cast<const float*>(staged.address(array)), count, step);
    };
    // The planes lie one after another, n values each, in a single download.
    const std::vector<float> planes = floats(OptixTurbidStateBuffers::kPlanes, backend::kTurbidStatePlanes * n,
                                             "state download");
    backend::TurbidStateCandidate c;
    // The first n values are the sunlit probability plane, kept apart from the branches; the
    // unpacking below still receives the whole block.
    c.p_sun.assign(planes.begin(), planes.begin() + static_cast<std::ptrdiff_t>(n));
    backend::unpack_turbid_state_branches(
        planes,
        kSteps.download(reinterpret_cast<const uint32_t*>(staged.address(OptixTurbidStateBuffers::kFlags)), n,
                        "convergence download"),
        n, c.sunlit, c.shaded);
    c.stage = turbid::TurbidWorkflowStage::kRadiation;
    c.workflow_revision = v.workflow_revision;
    backend::TurbidRadiationSpectrum& s = c.spectrum;
    s.wavelengths.assign(v.wavelengths, v.wavelengths + bands);
    s.band_widths.assign(v.band_widths, v.band_widths + bands);
    // Three planes per branch: total, top, bottom, each sample-major.
    const std::vector<float> lit =
        floats(OptixTurbidStateBuffers::kSunlitSpectra, 3 * cells, "direct-spectrum download");
    const std::vector<float> shaded =
        floats(OptixTurbidStateBuffers::kShadedSpectra, 3 * cells, "diffuse-spectrum download");
    // Cuts plane p out as the half-open range from p * cells to (p + 1) * cells: with 40 cells,
    // plane 1 is values 40 to 79. The casts are there because iterator offsets are signed.
    const auto plane = [cells](const std::vector<float>& values, uint64_t p) {
        return std::vector<float>(values.begin() + static_cast<std::ptrdiff_t>(p * cells),
                                  values.begin() + static_cast<std::ptrdiff_t>((p + 1) * cells));
    };
    // The plane numbers follow the total, top, bottom order and must match how the kernel wrote
    // them; a wrong number would still give a vector of the right length.
    s.sunlit = plane(lit, 0);
    s.sunlit_top = plane(lit, 1);
    s.sunlit_bottom = plane(lit, 2);
    s.shaded = plane(shaded, 0);
    s.shaded_top = plane(shaded, 1);
    s.shaded_bottom = plane(shaded, 2);
    return c;
}

}  // namespace

// Builds the same fields as optix_process_record, so a change to the executor prefix or the native
// flag has to be made in both places.
backend::ExecutionRecord OptixTurbidProcessBackend::execution_record(backend::ExecutionWorkflow workflow,
                                                                     const char* process) {
    backend::ExecutionRecord record;
    record.backend = backend::ExecutionBackend::optix;
    record.workflow = workflow;
    record.executor = std::string("optix.cuda.") + process;
    record.native = true;
    return record;
}

// The scene is held by reference, so this is not null, unlike in OptixProcessBackend, where a
// process may run without one.
const HostScene* OptixTurbidProcessBackend::process_scene() const { return &scene_; }

bool OptixTurbidProcessBackend::has_field_program_requirements() {
    return scene_.field_program_requirements().has_value();
}

backend::FieldProgramSelection OptixTurbidProcessBackend::check_field_program_contract() {
    // The compiler's requirements are an input to the second half of the check, so they are
    // obtained first and moved into the result after the artifact has been made. The turbid flag
    // is fixed to true, where OptixProcessBackend derives it from the scene's media.
    backend::FieldProgramRequirements compiler = begin_identity_check(scene_);
    backend::NativeArtifact artifact = finish_identity_check(compiler, /*turbid=*/true, compiler.profile,
                                                             /*key_number=*/128, kTurbidProcessSourceIdentity);
    return {std::move(compiler), std::move(artifact)};
}

// The caller must keep the returned guard in a named local; a discarded temporary would end its
// scope at once and leave the work after it on the earlier device.
cuda::ScopedDevice OptixTurbidProcessBackend::device_guard() const {
    return cuda::ScopedDevice(scene_.context().device_id(), "Failed to set CUDA device: ");
}

bool OptixTurbidProcessBackend::is_built() const { return scene_.is_built(); }

std::size_t OptixTurbidProcessBackend::optical_turbid_media() const { return scene_.optical_turbid_media().size(); }

std::size_t OptixTurbidProcessBackend::instance_count() const {
    return static_cast<std::size_t>(scene_.num_instances());
}

// A reference into the scene's residency, not a copy, so it follows later changes there and must
// not outlive the scene.
const backend::TurbidDomainStorage& OptixTurbidProcessBackend::turbid_domains() const {
    return scene_.turbid_residency().domains;
}

const backend::TurbidStateStorage& OptixTurbidProcessBackend::turbid_states() const {
    return scene_.turbid_residency().states;
}

// process is the full name that opens the error message, "OptiX Turbid radiation" for instance; no
// prefix is added here.
void OptixTurbidProcessBackend::require_lookup_tables(const char* process) const {
    if (!scene_.has_instance_lookup_tables())
        throw std::runtime_error(std::string(process) +
                                 " requires resident instance lookup tables prepared by the process scene build. No "
                                 "fallback was performed.");
}

void OptixTurbidProcessBackend::check_process_scene(const char* process) const {
    // A scene that is not built, or has no optical turbid media, passes without a look at the
    // tables. The temporary string behind c_str() lives until the call has returned.
    if (is_built() && optical_turbid_media() != 0) require_lookup_tables((std::string("OptiX ") + process).c_str());
}

backend::TurbidLeafRRTResult OptixTurbidProcessBackend::trace_leaf_rrt(const requests::LeafRRTRequest& request) const {
    // The thermal flag picks the process name for the error and does not alter the test. Missing
    // tables are reported ahead of a missing simulator.
    require_lookup_tables(request.thermal_mode ? "OptiX Turbid energy balance" : "OptiX Turbid radiation");
    if (simulator_ == nullptr) throw std::logic_error("the OptiX turbid leaf transport needs a simulator");
    // Unlike trace_turbid_radiation, this leaves params.resident at its default and returns the
    // results as a host copy.
    Simulator::TurbidLeafRRTParams params;
    params.request = request;
    return download_turbid_leaf_rrt(simulator_->run_turbid_leaf_rrt_device(scene_, params));
}

void OptixTurbidProcessBackend::run_static_physiology_kernel(backend::TurbidStaticPhysiologyAssembly& assembly) const {
    const TurbidStateDeviceView radiation = scene_.turbid_state_device_view(assembly.radiation.token);
    // Tested before staging, so a radiation state without device arrays fails before new ones are
    // allocated.
    if (radiation.state_array == 0 || radiation.status_words == 0)
        throw std::runtime_error(
            "OptiX StaticPhysiology requires resident radiation device buffers. No fallback was performed.");
    const TurbidDomainDeviceView domain = scene_.turbid_domain_device_view(assembly.radiation.domain_id);
    const backend::TurbidStaticPhysiologyRequestView& v = assembly.view;
    const uint64_t n = assembly.n;
    // Declared before staged, so the scene's device is current for the allocation and, as locals
    // are destroyed in reverse order, still current if an exception releases the arrays.
    const cuda::ScopedDevice guard = device_guard();
    // A band count of 0, as this process produces planes and flags but no spectra.
    std::unique_ptr<OptixTurbidStateBuffers> staged = OptixTurbidStateBuffers::staged(n, 0);
    const uint64_t state = staged->address(OptixTurbidStateBuffers::kPlanes);
    const uint64_t status = staged->address(OptixTurbidStateBuffers::kFlags);
    std::vector<uint8_t> formulations;
    // Reads the resident radiation state and writes to the staged addresses, so the radiation
    // result stays in place as its own state.
    backend::assemble_turbid_static_physiology_optix(
        {radiation.state_array, domain.owner_offsets, state, status}, static_cast<uint32_t>(n), values_of(v.owners),
        values_of(v.co2), values_of(v.relative_humidity), values_of(v.pressure), values_of(v.oxygen),
        values_of(v.vapor_pressure), static_cast<int32_t>(v.max_iterations), v.tolerance, formulations,
        {backend::TurbidStateField::kAn, backend::TurbidStateField::kGs, backend::TurbidStateField::kCi,
         backend::TurbidStateField::kPhiF});
    // The host candidate is filled from the very arrays that are handed on below, so the host and
    // device copies of the state agree.
    backend::unpack_turbid_state_branches(
        kSteps.download(reinterpret_cast<const float*>(state), uint64_t{backend::kTurbidStatePlanes} * n,
                        "state download"),
        kSteps.download(reinterpret_cast<const uint32_t*>(status), n, "convergence download"), n,
        assembly.candidate.sunlit, assembly.candidate.shaded);
    assembly.device.kind = backend::TurbidStagedDeviceKind::kStateAndFlags;
    // Moved after the downloads, which read through addresses owned by staged. If a download
    // throws, the assembly has received no buffers and the arrays are released here.
    assembly.device.buffers = std::move(staged);
}

backend::TurbidRadiationTrace OptixTurbidProcessBackend::trace_turbid_radiation(
    const backend::TurbidDomainStorage::Resident& resident, const backend::OwnedTurbidRadiationRequest& request,
    backend::TurbidRadiationOwnerTransport owners) const {
    if (simulator_ == nullptr) throw std::logic_error("the OptiX turbid leaf transport needs a simulator");
    const TurbidDomainDeviceView domain = scene_.turbid_domain_device_view(resident.domain_id);
    // The sample and owner counts come from the device view of the domain, the same view that
    // supplies the sample addresses.
    const uint64_t n = domain.sample_count;
    const auto bands = static_cast<uint32_t>(request.view.band_count);
    Simulator::TurbidLeafRRTParams params;
    params.request = backend::turbid_radiation_leaf_settings(request, owners);
    // The struct stores raw pointers into the vectors of owners. That parameter is taken by value,
    // so they stay valid until this method returns, which covers the trace.
    params.resident = {domain.samples,
                       domain.owner_offsets,
                       static_cast<std::int32_t>(n),
                       domain.owner_count,
                       owners.owner_medium_ids.data(),
                       owners.owner_instance_ids.data(),
                       owners.owner_active_offsets.data(),
                       owners.owner_expanded_offsets.data(),
                       owners.owner_active_medium_ids.data(),
                       owners.owner_active_instance_ids.data()};
    // Made current before the trace and kept through staging, assembly and download, so the
    // addresses used below belong to one device.
    const cuda::ScopedDevice guard = device_guard();
    // rrt holds bare device addresses, not host values; the assembly below consumes them directly,
    // without a trip through host memory.
    const Simulator::LeafRRTDeviceResults rrt = simulator_->run_turbid_leaf_rrt_device(scene_, params);

    // A non-zero band count makes room for the spectra of both branches beside the planes and
    // flags.
    std::unique_ptr<OptixTurbidStateBuffers> staged = OptixTurbidStateBuffers::staged(n, bands);
    const auto at = [](const void* p) { return reinterpret_cast<uint64_t>(p); };
    const backend::TurbidRadiationRequestView& v = request.view;
    const auto floats = [](const float* p, uint64_t count) { return std::vector<float>(p, p + count); };
    // Optical values are given per owner and band: 3 owners with 4 bands need 12 reflectances, 12
    // back reflectances and 12 transmittances, but just 4 wavelengths. One factor is widened first
    // so that the product is 64-bit.
    const uint64_t optics = uint64_t{domain.owner_count} * bands;
    // The new state is left on the device in staged; what comes back to the host here is the
    // per-group summary.
    std::vector<backend::TurbidRadiationGroupResult> groups = backend::assemble_turbid_radiation_state_optix(
        {at(rrt.top), at(rrt.bottom), at(rrt.direct_top), at(rrt.direct_bottom), at(rrt.sunlit_probability),
         domain.samples, domain.owner_offsets, staged->address(OptixTurbidStateBuffers::kPlanes),
         staged->address(OptixTurbidStateBuffers::kFlags), staged->address(OptixTurbidStateBuffers::kSunlitSpectra),
         staged->address(OptixTurbidStateBuffers::kShadedSpectra)},
        static_cast<uint32_t>(n), domain.owner_count, bands, floats(v.wavelengths, bands),
        floats(v.reflectance, optics), floats(v.back_reflectance, optics), floats(v.transmittance, optics),
        values_of(v.absorption_driver_fraction));

    // Groups are matched to owners by index, so they must come in the order of the accepted owners
    // and not outnumber them. The ids are filled in here from the resident domain.
    for (std::size_t o = 0; o < groups.size(); ++o) {
        groups[o].instance_id = resident.accepted.owners[o].instance_id;
        groups[o].model_id = resident.accepted.owners[o].model_id;
    }
    backend::TurbidRadiationTrace trace;
    // Has to precede the move of staged below, because it dereferences the pointer.
    trace.state = read_radiation_state(*staged, n, request);
    trace.groups = std::move(groups);
    // The kind and band count tell the receiver that spectra are present and how long they are, so
    // both must agree with the call that staged the arrays.
    trace.device.kind = backend::TurbidStagedDeviceKind::kRadiation;
    trace.device.band_count = bands;
    trace.device.buffers = std::move(staged);
    return trace;
}

std::unique_ptr<backend::TurbidCouplingPasses> OptixTurbidProcessBackend::coupling_passes(
    backend::TurbidEnergyBalanceCoupling& coupling) const {
    // Tested here because the passes take the simulator by reference, and dereferencing a null
    // pointer to form one is undefined.
    if (simulator_ == nullptr) throw std::logic_error("the OptiX turbid leaf transport needs a simulator");
    // The passes keep references to the scene, the simulator and the coupling, so they must be
    // destroyed before these are.
    return start_turbid_coupling_optix(scene_, *simulator_, coupling);
}

// Commits host states alone, with no staged device arrays to go with them.
void OptixTurbidProcessBackend::commit_turbid_states(backend::TurbidStateStorage&& states) {
    backend::commit_turbid_process_states(scene_, std::move(states));
}

// Hands over host states together with the device arrays staged for them. The two must come from
// the same run, since the device side is passed on as it is, and the caller gives up both
// arguments.
void OptixTurbidProcessBackend::commit_staged_turbid_states(backend::TurbidStateStorage&& states,
                                                            backend::TurbidStagedDeviceState&& device) {
    backend::commit_turbid_process_states(scene_, std::move(states), std::move(device));
}

}  // namespace tarn::optix
