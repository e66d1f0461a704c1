/*
 * Takes a staged joint result apart and makes it the scene's current state. The free function
 * gathers the device-held turbid states and passes each part on by move; the scene's method then
 * prepares the turbid commit and a staged copy of the state fields before it swaps in the
 * published arrays. The joint state itself goes in last.
 */
#include "common/process/joint/joint_thermo_physiology_commit.h"

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/scene/host_scene.h"
#include "common/state_fields/primitive_temperature_publication.h"
#include "common/turbid/turbid_state_commit.h"

namespace tarn {

// The install phase relies on these moves not throwing.
static_assert(std::is_nothrow_move_assignable_v<backend::JointThermoPhysiologyState>);
static_assert(std::is_nothrow_move_assignable_v<ProcessStateFieldAdapter>);

void backend::commit_joint_thermo_physiology(HostScene& scene, StagedJointThermoPhysiology&& staged) {
    // The states the backend's device assembled, where it kept their arrays.
    std::vector<TurbidStagedDeviceState> devices;
    for (JointAssembledTurbidState& a : staged.assembled)
        if (a.device) devices.push_back(std::move(a.device));
    // A zero state id means the staging published no turbid state, so the turbid store is then
    // left alone.
    scene.commit_joint_thermo_physiology(std::move(staged.state), std::move(staged.publication),
                                         std::move(staged.storage), staged.turbid_token.state_id != 0,
                                         std::move(devices));
}

void HostScene::commit_joint_thermo_physiology(backend::JointThermoPhysiologyState&& state,
                                               backend::JointThermalSourcePublication&& publication,
                                               backend::TurbidStateStorage&& storage, bool has_turbid,
                                               std::vector<backend::TurbidStagedDeviceState>&& devices) {
    std::vector<backend::TurbidStagedDeviceState> staged_devices = std::move(devices);
    backend::PreparedTurbidStateCommit turbid;
    if (has_turbid)
        turbid = backend::prepare_turbid_state_commit(turbid_, storage, staged_devices.data(), staged_devices.size());

    // The joint publication advances the revision even when it clears.
    StagedStateFields staged = stage_state_fields(StateChange::Publish);
    // This is a reference into the publication, not a copy: after the swap below it would name the
    // scene's former temperatures, so it is read only before that.
    const std::vector<float>& temperatures = publication.primitive_temperature;
    if (temperatures.empty())
        staged.adapter.clear(ProcessStateFieldSlot::Temperature);
    else
        publish_primitive_temperatures(staged.adapter, static_cast<int32_t>(temperatures.size()), temperatures,
                                       staged.revision);
    bind_state_fields(staged, "joint");
    turbid_.fail_commit_if("joint_before_publish");

    // Nothing below can fail or allocate.
    if (has_turbid) backend::install_turbid_state_commit(turbid_, storage, turbid);
    // Swapping exchanges buffers without allocating, and the scene's former arrays end up in the
    // caller's staged result, which releases them when it is destroyed.
    state_.temperatures.swap(publication.primitive_temperature);
    install_state_fields(staged);
    InstanceTurbidThermalState& instances = state_.instance_thermal;
    state_.emissivities.swap(publication.primitive_emissivity);
    instances.temperature_sunlit.swap(publication.instance_temperature_sunlit);
    instances.temperature_shaded.swap(publication.instance_temperature_shaded);
    instances.sunlit_fraction.swap(publication.instance_sunlit_fraction);
    instances.emissivity.swap(publication.instance_emissivity);
    joint_state_ = std::move(state);
}

}  // namespace tarn
