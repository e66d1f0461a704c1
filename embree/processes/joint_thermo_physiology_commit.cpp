/*
 * Commits a staged joint result to the scene in two phases. Work that can throw or allocate comes
 * first, on local copies of the field adapter and the descriptor list and on a prepared turbid
 * commit; swaps and moves then install the results. A failure in the first phase leaves the
 * scene's temperatures, descriptors, bindings and revision as they were.
 */
#include "embree/processes/joint_thermo_physiology_commit.h"

#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/state_fields/primitive_temperature_publication.h"
#include "common/turbid/turbid_state_commit.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

// The install phase relies on these moves not throwing.
static_assert(std::is_nothrow_move_assignable_v<backend::JointThermoPhysiologyState>);
static_assert(std::is_nothrow_move_assignable_v<ProcessStateFieldAdapter>);

void commit_joint_thermo_physiology(EmbreeSceneManager& scene, StagedJointThermoPhysiology&& staged) {
    // std::move only casts here, so the token can still be read beside it; a state id of 0 means
    // there is no turbid state to commit.
    scene.commit_joint_thermo_physiology(std::move(staged.state), std::move(staged.publication),
                                         std::move(staged.storage), staged.turbid_token.state_id != 0);
}

void EmbreeSceneManager::commit_joint_thermo_physiology(backend::JointThermoPhysiologyState&& state,
                                                        backend::JointThermalSourcePublication&& publication,
                                                        backend::TurbidStateStorage&& storage, bool has_turbid) {
    backend::PreparedTurbidStateCommit turbid;
    if (has_turbid) turbid = backend::prepare_turbid_state_commit(turbid_, storage);

    ProcessStateFieldAdapter adapter = process_state_fields_;
    // The published temperatures and the scene state share one revision: after revision 4, both
    // get 5.
    const uint64_t generation = state_.process_state_revision + 1;
    const std::vector<float>& temperatures = publication.primitive_temperature;
    // Without temperatures the slot is cleared, so the field of an earlier commit does not linger
    // in the copied adapter.
    if (temperatures.empty())
        adapter.clear(ProcessStateFieldSlot::Temperature);
    else
        publish_primitive_temperatures(adapter, static_cast<int32_t>(temperatures.size()), temperatures, generation);
    if (descriptors_.size() < descriptor_base_)
        throw std::logic_error("Embree joint StateField descriptor base is invalid");
    // Drops whatever was appended after the base: with a base of 5 and 8 descriptors, the first 5
    // are copied before compile_append runs.
    std::vector<FieldDescriptor> descriptors(descriptors_.begin(),
                                             descriptors_.begin() + static_cast<std::ptrdiff_t>(descriptor_base_));
    const ProcessStateFieldBindings bindings = adapter.compile_append(descriptors);
    turbid_.fail_commit_if("joint_before_publish");

    // Nothing below can fail or allocate.
    if (has_turbid) backend::install_turbid_state_commit(turbid_, storage, turbid);
    // The swap leaves the old buffer in the publication, so `temperatures`, which refers to it,
    // holds the previous values from here on.
    state_.temperatures.swap(publication.primitive_temperature);
    process_state_fields_ = std::move(adapter);
    state_.process_state_revision = generation;
    process_state_bindings_ = bindings;
    descriptors_.swap(descriptors);
    InstanceTurbidThermalState& instances = state_.instance_thermal;
    state_.emissivities.swap(publication.primitive_emissivity);
    instances.temperature_sunlit.swap(publication.instance_temperature_sunlit);
    instances.temperature_shaded.swap(publication.instance_temperature_shaded);
    instances.sunlit_fraction.swap(publication.instance_sunlit_fraction);
    instances.emissivity.swap(publication.instance_emissivity);
    joint_state_ = std::move(state);
}

}  // namespace tarn::embree
