/*
 * Replaces a scene's domain store in two phases. The first builds everything beside the scene:
 * pruned copies of states and fields, a catalog, and a residency record with optional buffers for
 * each named domain. The second moves or swaps these in and advances the counters. The swaps leave
 * the former tables in the local variables, where they are compared with the new ones to count
 * released buffers. The diagnostics function reads the installed records back as a sorted report.
 */
#include "common/turbid/turbid_domain_commit.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "common/turbid/turbid_buffer_steps.h"
#include "common/turbid/turbid_field_residency.h"

namespace tarn::backend {

void commit_turbid_domains(TurbidSceneResidency& scene, TurbidDomainStorage&& next,
                           const std::vector<uint64_t>& domain_ids) {
    TurbidStateStorage states = scene.states;
    // The order matters: states are pruned against the new domains first, because both the catalog
    // and the pruning of the fields work from the states that remain.
    states.retain_compatible(next);
    turbid::TurbidStateFieldCatalog catalog = states.compile_state_field_catalog(scene.catalog_backend());
    TurbidFieldStorage fields = scene.fields;
    fields.retain_compatible(next, states);
    std::unordered_map<uint64_t, TurbidStateBufferEntry> state_buffers;
    for (const auto& [id, entry] : scene.state_buffers) {
        if (states.states.count(id) != 0) state_buffers.emplace(id, entry);
    }
    scene.fail_commit_if("derived_prune_stage");

    std::unordered_map<uint64_t, TurbidResidentBufferDiagnostics> residency;
    std::unordered_map<uint64_t, std::shared_ptr<TurbidResidentBuffers>> domain_buffers;
    residency.reserve(domain_ids.size());
    uint64_t issued = 0;
    uint64_t created = 0;  // buffers of this commit, released again when it fails
    try {
        for (const uint64_t id : domain_ids) {
            const TurbidDomainStorage::Resident& resident = next.resident(id);
            const uint64_t revision = resident.resident_revision;
            const auto current = scene.residency.find(id);
            TurbidResidentBufferDiagnostics record{id, revision, 0};
            std::shared_ptr<TurbidResidentBuffers> buffers;
            // An unchanged resident revision carries the old record over, generation included, and
            // shares the buffers the scene already holds.
            if (current != scene.residency.end() && current->second.resident_revision == revision) {
                record = current->second;
                const auto held = scene.domain_buffers.find(id);
                if (held != scene.domain_buffers.end()) buffers = held->second;
            } else {
                // Numbers continue from the scene's count without changing it yet: with a count of
                // 10, two changed domains get 11 and 12, and a failed commit uses up neither.
                record.buffer_generation_id = scene.domain_counters.generation_count + ++issued;
                // A repeated identifier makes no buffers, since the emplace below is about to
                // reject it.
                if (scene.hook != nullptr && residency.count(id) == 0) {
                    buffers = scene.hook->domain_buffers(resident);
                    make_turbid_resident_buffers(scene, *buffers, "", scene.domain_counters, created);
                }
            }
            // A domain named twice would be issued two generations; one left out
            // would stay resident without a record.
            if (!residency.emplace(id, record).second)
                throw std::invalid_argument("duplicate TurbidDomain in atomic commit");
            if (buffers != nullptr) domain_buffers.emplace(id, std::move(buffers));
        }
        // Repeats were rejected above and each identifier was looked up in `next`, so equal counts
        // prove that no domain was left out.
        if (residency.size() != next.domain_index.size()) {
            throw std::invalid_argument("Turbid domain commit must name each resident domain exactly once");
        }
        // These stages lie inside the try block so that a failure here still counts the new
        // buffers as freed.
        for (const char* stage : {"table_stage", "table_replace", "removal"}) scene.fail_commit_if(stage);
    } catch (...) {
        scene.domain_counters.free_count += created;
        throw;
    }

    // Nothing below can fail.
    scene.domains = std::move(next);
    // Swapped rather than assigned: the locals now hold the former tables, which the release
    // counts below need.
    scene.residency.swap(residency);
    scene.domain_buffers.swap(domain_buffers);
    scene.states = std::move(states);
    scene.catalog = std::move(catalog);
    scene.fields = std::move(fields);
    prune_turbid_field_buffers(scene);
    scene.state_buffers.swap(state_buffers);
    const auto held = [](const std::shared_ptr<TurbidResidentBuffers>& b) { return b.get(); };
    scene.domain_counters.free_count += released_turbid_buffers(domain_buffers, scene.domain_buffers, held);
    scene.state_counters.free_count += released_turbid_buffers(
        state_buffers, scene.state_buffers, [](const TurbidStateBufferEntry& e) { return e.buffers.get(); });
    scene.domain_counters.generation_count += issued;
    scene.domain_counters.commit_count += 1;
}

TurbidResidencyDiagnostics turbid_residency_diagnostics(const TurbidSceneResidency& scene) {
    TurbidResidencyDiagnostics report;
    report.counters = scene.domain_counters;
    report.domains.reserve(scene.residency.size());
    for (const auto& [id, record] : scene.residency) report.domains.push_back(record);
    // The records come from an unordered map; sorting by identifier makes the report independent
    // of its iteration order.
    std::sort(report.domains.begin(), report.domains.end(),
              [](const TurbidResidentBufferDiagnostics& a, const TurbidResidentBufferDiagnostics& b) {
                  return a.domain_id < b.domain_id;
              });
    return report;
}

}  // namespace tarn::backend
