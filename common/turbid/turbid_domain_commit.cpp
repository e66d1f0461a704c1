#include "common/turbid/turbid_domain_commit.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tarn::backend {

void commit_turbid_domains(TurbidSceneResidency& scene, TurbidDomainStorage&& next,
                           const std::vector<uint64_t>& domain_ids) {
    std::unordered_map<uint64_t, TurbidResidentBufferDiagnostics> residency;
    residency.reserve(domain_ids.size());
    uint64_t issued = 0;
    for (const uint64_t id : domain_ids) {
        const uint64_t revision = next.resident(id).resident_revision;
        const auto current = scene.residency.find(id);
        TurbidResidentBufferDiagnostics record{id, revision, 0};
        if (current != scene.residency.end() && current->second.resident_revision == revision) {
            record = current->second;
        } else {
            record.buffer_generation_id = scene.domain_counters.generation_count + ++issued;
        }
        // A domain named twice would be issued two generations; one left out
        // would stay resident without a record.
        if (!residency.emplace(id, record).second) {
            throw std::invalid_argument("Turbid domain commit must name each resident domain exactly once");
        }
    }
    if (residency.size() != next.domain_index.size()) {
        throw std::invalid_argument("Turbid domain commit must name each resident domain exactly once");
    }

    TurbidStateStorage states = scene.states;
    states.retain_compatible(next);
    turbid::TurbidStateFieldCatalog catalog = states.compile_state_field_catalog(StateFieldBackend::Cpu);
    TurbidFieldStorage fields = scene.fields;
    fields.retain_compatible(next, states);
    for (const char* stage : {"derived_prune_stage", "table_stage", "table_replace", "removal"}) {
        scene.fail_commit_if(stage);
    }

    scene.domains = std::move(next);
    scene.residency.swap(residency);
    scene.states = std::move(states);
    scene.catalog = std::move(catalog);
    scene.fields = std::move(fields);
    scene.domain_counters.generation_count += issued;
    scene.domain_counters.commit_count += 1;
}

TurbidResidencyDiagnostics turbid_residency_diagnostics(const TurbidSceneResidency& scene) {
    TurbidResidencyDiagnostics report;
    report.counters = scene.domain_counters;
    report.domains.reserve(scene.residency.size());
    for (const auto& [id, record] : scene.residency) report.domains.push_back(record);
    std::sort(report.domains.begin(), report.domains.end(),
              [](const TurbidResidentBufferDiagnostics& a, const TurbidResidentBufferDiagnostics& b) {
                  return a.domain_id < b.domain_id;
              });
    return report;
}

}  // namespace tarn::backend
