#pragma once
// A Vulkan walk scene (turbid_scenes.h) with a resident domain committed and
// a radiation-stage state of it committed through the shared process commit,
// for the tests of the processes that start from such a state.

#include <cstdint>
#include <utility>
#include <vector>

#include "../../common/turbid/turbid_store_fixtures.h"
#include "../turbid_scenes.h"
#include "common/turbid/processes/turbid_process_commit.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace vulkan_test {

// `fill` edits the state candidate (test::make_candidate of the domain's
// samples) before it is published; returns the committed state's token.
template <class Fill>
tarn::turbid::TurbidStateToken commit_walk_scene_state(tarn::vulkan::VulkanSceneManager& scene,
                                                       const tarn::backend::TurbidDomainStorage::Resident& resident,
                                                       Fill fill) {
    using namespace tarn;
    build_turbid_walk_scene(scene);
    backend::TurbidDomainStorage domains;
    test::add_resident(domains, resident);
    scene.commit_turbid_domains(std::move(domains), {resident.domain_id});
    const backend::TurbidDomainStorage::Resident& committed = scene.turbid_domains().resident(resident.domain_id);
    backend::TurbidStateCandidate c = test::make_candidate(committed.accepted.samples.size());
    fill(c);
    backend::TurbidStateStorage states = scene.turbid_residency().states;
    const turbid::TurbidStateToken token = states.publish(committed, std::move(c));
    backend::commit_turbid_process_states(scene, std::move(states));
    return token;
}

// The stages at which a commit can be made to fail, in the order a commit meets them.
inline const char* const kArmedCommitStages[] = {"state_packaging", "derived_prune_stage", "state_table_stage",
                                                 "state_table_replace", "state_removal"};

// The state residency counters a refused commit leaves as they were.
inline std::vector<uint64_t> state_residency_counts(const tarn::vulkan::VulkanSceneManager& scene) {
    const tarn::backend::TurbidStateResidencyCounters& c = scene.turbid_residency().state_counters;
    return {c.allocation_count,     c.upload_count,           c.free_count,           c.generation_count,
            c.commit_count,         c.aggregate_download_count, c.device_reduction_count};
}

}  // namespace vulkan_test
