/*
 * Answers the joint thermo-physiology driver from two sources: the turbid backend it owns, which
 * takes the turbid queries, and the scene, which supplies primitives, device addresses and the
 * commit. The main path runs in two steps. The function returned by the coupling method solves on
 * the device, fills the caller's staged record and parks the device values in run_; the commit
 * later takes run_ and installs it with that record. Since run_ is the only link between the
 * steps, a commit must follow the solve whose record it is given.
 */
#include "optix/processes/optix_joint_process_backend.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/process/joint/joint_radiation_stage.h"
#include "common/process/joint_thermo_physiology_state.h"

#include "optix/device/scoped_device.h"
#include "optix/scene/joint_thermo_physiology_commit.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/drivers/joint_leaf_radiation.h"

namespace tarn::optix {

backend::ExecutionRecord OptixJointProcessBackend::execution_record(backend::ExecutionWorkflow workflow,
                                                                    const char* process) {
    return turbid_.execution_record(workflow, process);
}

const HostScene* OptixJointProcessBackend::process_scene() const { return &scene_; }

bool OptixJointProcessBackend::has_field_program_requirements() { return turbid_.has_field_program_requirements(); }

backend::FieldProgramSelection OptixJointProcessBackend::check_field_program_contract() {
    return turbid_.check_field_program_contract();
}

bool OptixJointProcessBackend::is_built() const { return turbid_.is_built(); }

std::size_t OptixJointProcessBackend::optical_turbid_media() const { return turbid_.optical_turbid_media(); }

std::size_t OptixJointProcessBackend::instance_count() const { return turbid_.instance_count(); }

const backend::TurbidDomainStorage& OptixJointProcessBackend::turbid_domains() const {
    return turbid_.turbid_domains();
}

const backend::TurbidStateStorage& OptixJointProcessBackend::turbid_states() const { return turbid_.turbid_states(); }

backend::TurbidLeafRRTResult OptixJointProcessBackend::trace_leaf_rrt(const requests::LeafRRTRequest& request) const {
    return turbid_.trace_leaf_rrt(request);
}

void OptixJointProcessBackend::run_static_physiology_kernel(backend::TurbidStaticPhysiologyAssembly& assembly) const {
    turbid_.run_static_physiology_kernel(assembly);
}

// The parameter has a name and so is an lvalue here; without the second move the storage would not
// be handed on as an rvalue.
void OptixJointProcessBackend::commit_turbid_states(backend::TurbidStateStorage&& states) {
    turbid_.commit_turbid_states(std::move(states));
}

int32_t OptixJointProcessBackend::primitive_count() const { return scene_.n_primitives(); }

std::vector<backend::PrimitiveGeometry> OptixJointProcessBackend::primitive_geometry() const {
    return scene_.primitive_geometry();
}

std::vector<float> OptixJointProcessBackend::primitive_areas() const { return scene_.primitive_areas(); }

JointTurbidResidency OptixJointProcessBackend::turbid_residency(uint64_t domain,
                                                               std::vector<uint32_t> owner_rows) const {
    // Two lookups in a row: domain id to state index, then index to state. A missing index entry
    // is mapped to the end of the state map, so the single test below covers both misses.
    const backend::TurbidStateStorage& states = turbid_.turbid_states();
    const auto index = states.domain_index.find(domain);
    const auto state = index == states.domain_index.end() ? states.states.end() : states.states.find(index->second);
    if (state == states.states.end())
        throw std::invalid_argument(std::string(joint_turbid_state_label()) +
                                    " requires resident radiation for domain " + std::to_string(domain));
    // The state is found by its own token, the samples by domain id. Both views yield integer
    // addresses, which become typed device pointers below and must not be dereferenced on the
    // host.
    const TurbidStateDeviceView values = scene_.turbid_state_device_view(state->second.token);
    const TurbidDomainDeviceView samples = scene_.turbid_domain_device_view(domain);
    return {domain, reinterpret_cast<const float*>(values.state_array),
            reinterpret_cast<const uint64_t*>(samples.owner_offsets), samples.sample_count, std::move(owner_rows)};
}

// The returned function captures this, so it must not outlive the backend. It can write run_ from
// a const method because that member is mutable.
backend::JointCouplingSolve OptixJointProcessBackend::joint_coupling_solve() const {
    return [this](const backend::JointRadiationScene& radiation, const backend::OwnedJointThermoPhysiologyRequest& r,
                  backend::StagedJointThermoPhysiology& staged) {
        const cuda::ScopedDevice guard(scene_.context().device_id(), "Failed to set CUDA device: ");
        // The instance sources the solve starts from; without turbid owners they stay as they are.
        backend::JointThermoPhysiologyState seed = backend::initial_joint_state(r);
        backend::JointThermalSourcePublication sources;
        backend::publish_joint_thermal_sources({radiation, r, seed, sources});
        const backend::JointMeshLongwaveRequest pass(radiation, r, backend::joint_turbid_thermal_emission(r, seed),
                                                     seed.instance_emissivity);
        // Domain id 0 means the request has no turbid owners: domain stays empty and the solve
        // gets null for both turbid pointers.
        const uint64_t domain_id = joint_turbid_domain(r);
        // Declared outside the branch because the solve below receives the addresses of both.
        std::optional<backend::JointDomainLongwaveRequest> domain;
        JointTurbidResidency turbid;
        if (domain_id != 0) {
            domain.emplace(radiation, r, domain_id);
            turbid = turbid_residency(domain_id, domain->owners().elements);
        }
        const std::vector<float> areas = scene_.primitive_areas();
        JointDeviceSolve solve = solve_joint_on_device(
            r, {radiation, areas, joint_leaf_radiation(simulator_, scene_, pass, domain ? &*domain : nullptr, domain_id),
                &scene_.joint_device().thermal_allocation_failure(), domain ? &turbid : nullptr});
        // Reached only when the solve returned without throwing, so a failed solve leaves staged's
        // state, publication and assembled values untouched. A second solve before a commit
        // replaces the run kept from the first.
        staged.state = std::move(solve.state);
        staged.publication = std::move(solve.publication);
        staged.assembled = std::move(solve.assembled);
        run_ = std::move(solve.run);
    };
}

void OptixJointProcessBackend::admit_joint_request(const backend::OwnedJointThermoPhysiologyRequest& request) const {
    if (!scene_.has_instance_lookup_tables())
        throw std::runtime_error(std::string(joint_process_label()) +
                                 " requires resident instance lookup tables. No fallback was performed.");
    // The returned id is dropped; the call is made for its check on the owners' domains.
    joint_turbid_domain(request);
}

uint8_t OptixJointProcessBackend::take_joint_validation_fault() { return scene_.take_joint_validation_fault(); }

void OptixJointProcessBackend::commit_joint_thermo_physiology(backend::StagedJointThermoPhysiology&& staged) {
    // Without a kept run, an empty one is passed on.
    JointDeviceRun run = run_ ? std::move(*run_) : JointDeviceRun{};
    // Moving out of an optional leaves it engaged, so without this reset uncommitted_run() would
    // still report a run. Clearing before the install also means a commit that throws cannot leave
    // the run behind for a later one.
    run_.reset();
    const cuda::ScopedDevice guard(scene_.context().device_id(), "Failed to set CUDA device: ");
    commit_joint_thermo_physiology_optix(scene_, std::move(staged), std::move(run));
}

}  // namespace tarn::optix
