#include "common/turbid/turbid_state_commit.h"

#include <utility>

#include "common/turbid/turbid_sorted_keys.h"

namespace tarn::backend {

void commit_turbid_states(TurbidSceneResidency& scene, TurbidStateStorage&& next) {
    turbid::TurbidStateFieldCatalog catalog = next.compile_state_field_catalog(StateFieldBackend::Cpu);

    uint64_t changed = 0;
    for (const uint64_t state_id : sorted_keys(next.states)) {
        const auto current = scene.states.states.find(state_id);
        if (current == scene.states.states.end()) {
            ++changed;
            continue;
        }
        const OwnedTurbidState& before = scene.states.resolve(current->second.token, scene.domains);
        const OwnedTurbidState& after = next.resolve(next.states.at(state_id).token, scene.domains);
        if (before.token.state_revision != after.token.state_revision) ++changed;
    }

    TurbidFieldStorage fields = scene.fields;
    fields.retain_compatible(scene.domains, next);
    scene.fail_commit_if("derived_prune_stage");

    if (&next != &scene.states) {
        scene.states.states = std::move(next.states);
        scene.states.domain_index = std::move(next.domain_index);
        next.states.clear();
        next.domain_index.clear();
    }
    scene.catalog = std::move(catalog);
    scene.fields.fields = std::move(fields.fields);
    scene.fields.field_by_domain = std::move(fields.field_by_domain);
    scene.state_counters.generation_count += changed;
    scene.state_counters.commit_count += 1;
}

}  // namespace tarn::backend
