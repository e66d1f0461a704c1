#pragma once
// A scene with one resident domain, its scene relations and a state, for the
// field tests: samples are placed by the test, states published as a
// process would publish them.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "common/turbid/turbid_field_commit.h"
#include "common/turbid/turbid_state_commit.h"
#include "turbid_store_fixtures.h"

namespace tarn::test {

using backend::TurbidSceneResidency;
using turbid::TurbidStateToken;

inline constexpr uint64_t kFieldDomain = 3;
inline constexpr uint64_t kFieldDomainKey = 33;

// Gives the part the closed boundary of its bounds, twelve triangles wound outward.
inline void add_box(backend::TurbidSceneRelations& relations, backend::TurbidScenePartRelation& part) {
    part.vertex_offset = relations.vertices.size() / 3;
    part.vertex_count = 8;
    part.triangle_offset = relations.triangles.size() / 3;
    part.triangle_count = 12;
    for (uint32_t k = 0; k < 8; ++k) {
        for (int axis = 0; axis < 3; ++axis) {
            relations.vertices.push_back((k >> axis) & 1u ? part.bounds_max[axis] : part.bounds_min[axis]);
        }
    }
    static constexpr uint32_t kQuads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                              {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const auto first = static_cast<uint32_t>(part.vertex_offset);
    for (const auto& q : kQuads) {
        for (const uint32_t corner : {q[0], q[1], q[2], q[0], q[2], q[3]}) relations.triangles.push_back(first + corner);
    }
}

// Relation owner 50 + at for component `c` of the domain with `key`, with
// one part, the box [at, at + 1] x [0, 1] x [0, 1], that shows `instance`.
inline void add_owner_relation(backend::TurbidSceneRelations& relations, const turbid::TurbidDomainComponent& c,
                               uint64_t key, uint64_t at, int32_t instance = -1) {
    relations.owners.push_back({50 + at, c.instance_id, c.model_id, c.medium_id, key});
    backend::TurbidScenePartRelation part;
    part.part_id = 500 + at;
    part.owner_id = 50 + at;
    part.medium_id = c.medium_id;
    part.domain_key = key;
    part.bounds_min = {static_cast<float>(at), 0, 0};
    part.bounds_max = {at + 1.0f, 1, 1};
    part.backend_instance_id = instance;
    add_box(relations, part);
    relations.parts.push_back(part);
}

// Owner o's box is [o, o + 1] x [0, 1] x [0, 1], its relation part that box.
struct FieldScene {
    TurbidSceneResidency scene{"Embree"};

    // `owners` owners of `per_owner` samples each, at most `leaf_cap` per
    // leaf cell; every sample at the centre of its owner's box with normal
    // (0, 0, 1) until the test moves it.
    FieldScene(uint64_t owners = 2, uint32_t per_owner = 4, uint32_t leaf_cap = 64) {
        TurbidDomainStorage::Resident r = make_resident(kFieldDomain, kFieldDomainKey, owners, per_owner);
        r.accepted.sampling.max_samples_per_leaf_cell = leaf_cap;
        for (uint64_t o = 0; o < owners; ++o) {
            for (uint64_t s = r.accepted.owner_offsets[o]; s < r.accepted.owner_offsets[o + 1]; ++s) {
                r.accepted.samples[s].position = {o + 0.5f, 0.5f, 0.5f};
            }
            add_owner_relation(scene.domains.relations, r.components[o], kFieldDomainKey, o);
        }
        add_resident(scene.domains, r);
    }

    std::vector<turbid::TurbidLeafAreaSample>& samples() {
        return scene.domains.residents.at(kFieldDomainKey).accepted.samples;
    }
    std::size_t sample_count() const { return scene.domains.residents.at(kFieldDomainKey).accepted.samples.size(); }

    // Publishes into a copy of the scene's states and commits it. A static
    // physiology or energy balance state follows a radiation state of the
    // domain, as the processes make them; one is published first when the
    // domain has no state.
    TurbidStateToken publish(backend::TurbidStateCandidate candidate) {
        const TurbidDomainStorage::Resident& resident = scene.domains.resident(kFieldDomain);
        const bool derived = candidate.stage == turbid::TurbidWorkflowStage::kStaticPhysiology ||
                             candidate.stage == turbid::TurbidWorkflowStage::kEnergyBalance;
        backend::TurbidStateStorage next = scene.states;
        if (derived && next.domain_index.count(kFieldDomain) == 0) {
            next.publish(resident, make_candidate(resident.accepted.samples.size()));
        }
        const TurbidStateToken token = next.publish(resident, std::move(candidate));
        backend::commit_turbid_states(scene, std::move(next));
        return token;
    }

    // A state of `stage` whose field f holds sunlit(f, i) and shaded(f, i)
    // for sample i, with p_sun(i).
    TurbidStateToken publish_values(turbid::TurbidWorkflowStage stage, const std::function<float(std::size_t)>& p_sun,
                                    const std::function<float(std::size_t, std::size_t)>& sunlit,
                                    const std::function<float(std::size_t, std::size_t)>& shaded) {
        const std::size_t n = sample_count();
        backend::TurbidStateCandidate c = make_candidate(n, stage, scene.domains.resident(kFieldDomain).accepted.owners.size());
        for (std::size_t i = 0; i < n; ++i) {
            c.p_sun[i] = p_sun(i);
            for (std::size_t f = 0; f < backend::kTurbidStateFieldCount; ++f) {
                c.sunlit.fields[f][i] = sunlit(f, i);
                c.shaded.fields[f][i] = shaded(f, i);
            }
        }
        return publish(std::move(c));
    }

    // Builds into a copy of the scene's fields and commits it.
    backend::TurbidFieldToken build(const TurbidStateToken& state, uint64_t budget = 1u << 30,
                                    backend::TurbidFieldChannels channels = {}) {
        backend::TurbidFieldStage stage = backend::stage_turbid_field(scene, state, channels, budget);
        backend::commit_turbid_fields(scene, std::move(stage.fields));
        return stage.token;
    }

    const backend::OwnedTurbidField& field(const backend::TurbidFieldToken& token) const {
        return scene.fields.resolve(token, scene.domains, scene.states);
    }

    // Turns the stored state into a device state under the same token: the
    // host keeps its samples only.
    void make_state_device_resident(const TurbidStateToken& token) {
        backend::OwnedTurbidState& state = scene.states.states.at(token.state_id);
        state.device_resident = true;
        state.p_sun.clear();
        state.sunlit = {};
        state.shaded = {};
        state.spectrum = {};
    }
};

}  // namespace tarn::test
