#include "common/turbid/turbid_state_commit.h"

#include <utility>

#include "common/turbid/turbid_sorted_keys.h"

namespace tarn::backend {

PreparedTurbidStateCommit prepare_turbid_state_commit(TurbidSceneResidency& scene, const TurbidStateStorage& next) {
    PreparedTurbidStateCommit prepared{next.compile_state_field_catalog(StateFieldBackend::Cpu), 0, {}};
    for (const uint64_t state_id : sorted_keys(next.states)) {
        const auto current = scene.states.states.find(state_id);
        if (current == scene.states.states.end()) {
            ++prepared.changed;
            continue;
        }
        const OwnedTurbidState& before = scene.states.resolve(current->second.token, scene.domains);
        const OwnedTurbidState& after = next.resolve(next.states.at(state_id).token, scene.domains);
        if (before.token.state_revision != after.token.state_revision) ++prepared.changed;
    }
    prepared.fields = scene.fields;
    prepared.fields.retain_compatible(scene.domains, next);
    scene.fail_commit_if("derived_prune_stage");
    return prepared;
}

void install_turbid_state_commit(TurbidSceneResidency& scene, TurbidStateStorage& next,
                                 PreparedTurbidStateCommit& prepared) noexcept {
    if (&next != &scene.states) {
        scene.states.states = std::move(next.states);
        scene.states.domain_index = std::move(next.domain_index);
        next.states.clear();
        next.domain_index.clear();
    }
    scene.catalog = std::move(prepared.catalog);
    scene.fields.fields = std::move(prepared.fields.fields);
    scene.fields.field_by_domain = std::move(prepared.fields.field_by_domain);
    scene.state_counters.generation_count += prepared.changed;
    scene.state_counters.commit_count += 1;
}

void commit_turbid_states(TurbidSceneResidency& scene, TurbidStateStorage&& next) {
    PreparedTurbidStateCommit prepared = prepare_turbid_state_commit(scene, next);
    install_turbid_state_commit(scene, next, prepared);
}

}  // namespace tarn::backend
