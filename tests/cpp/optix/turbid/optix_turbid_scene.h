#pragma once
// An OptiX scene on the emulated device with one turbid domain (owner o's
// box and relation part [o, o + 1] x [0, 1] x [0, 1]), its states and
// fields, committed as the turbid units commit them.

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "common/turbid/turbid_field_commit.h"
#include "common/turbid/turbid_spectral_source.h"
#include "common/turbid/turbid_state_packing.h"
#include "optix/scene/scene_manager.h"
#include "optix/turbid/optix_turbid_buffers.h"
#include "tests/cpp/common/turbid/turbid_field_fixtures.h"

namespace tarn::test {

// A state's device arrays as the scene holds them (planes, flags), and as
// packing its host values lays them out: equal when the device computed
// what the host store keeps.
struct StateArrays {
    std::vector<float> planes;
    std::vector<uint32_t> flags;
    bool operator==(const StateArrays& other) const { return planes == other.planes && flags == other.flags; }
};
inline StateArrays installed_state_arrays(const optix::SceneManager& s, const backend::OwnedTurbidState& state) {
    const optix::TurbidStateDeviceView view = s.turbid_state_device_view(state.token);
    const uint64_t n = state.sample_ids.size();
    StateArrays a{std::vector<float>(backend::kTurbidStatePlanes * n), std::vector<uint32_t>(n)};
    if (cuda::copy_to_host(a.planes.data(), reinterpret_cast<const void*>(view.state_array),
                           a.planes.size() * sizeof(float)) != cuda::kSuccess ||
        cuda::copy_to_host(a.flags.data(), reinterpret_cast<const void*>(view.status_words), n * sizeof(uint32_t)) !=
            cuda::kSuccess)
        return {};
    return a;
}
inline StateArrays packed_state_arrays(const backend::OwnedTurbidState& state) {
    return {backend::pack_turbid_state_planes(state), backend::pack_turbid_state_flags(state)};
}

struct OptixTurbidScene {
    explicit OptixTurbidScene(OptiXContext& context) : s(context) {}

    const backend::TurbidSceneResidency& t() const { return s.turbid_residency(); }

    // Domain 3: `owners` owners of `per_owner` samples, at most `leaf_cap`
    // per leaf cell, placed by `place(owner, k, sample)` (default: random in
    // the owner's box with random normals, from a fixed seed); part o shows
    // instance o.
    static backend::TurbidDomainStorage domain_store(
        uint64_t owners, uint32_t per_owner, uint32_t leaf_cap,
        const std::function<void(uint64_t, uint32_t, turbid::TurbidLeafAreaSample&)>& place = {}) {
        backend::TurbidDomainStorage store;
        add_domain(store, kFieldDomain, kFieldDomainKey, owners, per_owner, leaf_cap, 0, place);
        return store;
    }

    // Adds domain `id` to `store`; its owners' models and boxes start at
    // `first` (model 10 + first, box [first, first + 1] ...), the instances
    // their parts show at `first_instance` (`first` when negative).
    static void add_domain(backend::TurbidDomainStorage& store, uint64_t id, uint64_t key, uint64_t owners,
                           uint32_t per_owner, uint32_t leaf_cap, uint32_t first,
                           const std::function<void(uint64_t, uint32_t, turbid::TurbidLeafAreaSample&)>& place = {},
                           int32_t first_instance = -1) {
        TurbidDomainStorage::Resident r = make_resident(id, key, owners, per_owner, 1000 * first);
        r.accepted.sampling.max_samples_per_leaf_cell = leaf_cap;
        for (uint64_t o = 0; o < owners; ++o) {
            r.components[o].model_id += first;
            r.accepted.owners[o].model_id += first;
        }
        for (turbid::TurbidLeafAreaSample& sample : r.accepted.samples) sample.model_id += first;
        std::mt19937 random(7 + first);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f), signed_unit(-1.0f, 1.0f);
        for (uint64_t o = 0; o < owners; ++o) {
            const uint64_t at = first + o;  // box and instance
            for (uint32_t k = 0; k < per_owner; ++k) {
                turbid::TurbidLeafAreaSample& sample = r.accepted.samples[r.accepted.owner_offsets[o] + k];
                sample.position = {at + unit(random), unit(random), unit(random)};
                const float n[3] = {signed_unit(random), signed_unit(random), signed_unit(random) + 0.01f};
                const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                sample.normal = {n[0] / length, n[1] / length, n[2] / length};
                sample.weight = 0.5f + unit(random);
                if (place) place(o, k, sample);
            }
            add_owner_relation(store.relations, r.components[o], key, at,
                               static_cast<int32_t>(o) + (first_instance < 0 ? static_cast<int32_t>(first) : first_instance));
        }
        r.refresh_views();
        add_resident(store, r);
    }

    void commit_domain(uint64_t owners = 2, uint32_t per_owner = 4, uint32_t leaf_cap = 64) {
        s.commit_turbid_domains(domain_store(owners, per_owner, leaf_cap), {kFieldDomain});
    }

    // A state of `stage` (radiation by default) with random values from a
    // fixed seed; temperatures in kelvin.
    backend::TurbidStateStorage state_store(turbid::TurbidStateToken& token, uint64_t domain = kFieldDomain,
                                            turbid::TurbidWorkflowStage stage = turbid::TurbidWorkflowStage::kRadiation) const {
        const TurbidDomainStorage::Resident& resident = t().domains.resident(domain);
        const std::size_t n = resident.accepted.samples.size();
        backend::TurbidStateCandidate c = make_candidate(n, stage, resident.accepted.owners.size());
        std::mt19937 random(11);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (std::size_t i = 0; i < n; ++i) {
            c.p_sun[i] = unit(random);
            for (std::size_t f = 0; f < backend::kTurbidStateFieldCount; ++f) {
                c.sunlit.fields[f][i] = 300.0f * unit(random);
                c.shaded.fields[f][i] = 300.0f * unit(random);
            }
            c.sunlit.fields[static_cast<std::size_t>(backend::TurbidStateField::kTemperature)][i] = 280.0f + 30.0f * unit(random);
            c.shaded.fields[static_cast<std::size_t>(backend::TurbidStateField::kTemperature)][i] = 280.0f + 30.0f * unit(random);
        }
        backend::TurbidStateStorage next = t().states;
        token = next.publish(resident, std::move(c));
        return next;
    }
    turbid::TurbidStateToken commit_state(uint64_t domain = kFieldDomain,
                                          turbid::TurbidWorkflowStage stage = turbid::TurbidWorkflowStage::kRadiation) {
        turbid::TurbidStateToken token;
        s.commit_turbid_states(state_store(token, domain, stage));
        return token;
    }

    // A thermal source field over a static physiology state of `domain`
    // (after a radiation state), at wavelengths `wavelengths`.
    backend::TurbidFieldToken commit_thermal_source(uint64_t domain, std::vector<float> wavelengths) {
        commit_state(domain);
        const turbid::TurbidStateToken state = commit_state(domain, turbid::TurbidWorkflowStage::kStaticPhysiology);
        const std::vector<float> emissivity = {0.97f};
        backend::TurbidThermalSourceInputs in;
        in.state = state;
        in.wavelengths = {wavelengths.data(), {wavelengths.size()}};
        in.emissivity = {emissivity.data(), {1}};
        in.memory_budget = uint64_t{1} << 30;
        backend::TurbidFieldStage stage = backend::stage_turbid_thermal_source(t(), in);
        s.commit_turbid_fields(std::move(stage.fields));
        return stage.token;
    }

    backend::TurbidFieldStage field_stage(const turbid::TurbidStateToken& state) const {
        const backend::TurbidFieldChannels channels{backend::TurbidStateField::kApar,
                                                   backend::TurbidStateField::kTemperature,
                                                   backend::TurbidStateField::kPhiF};
        return backend::stage_turbid_field(t(), state, channels, uint64_t{1} << 30);
    }
    backend::TurbidFieldToken commit_field(const turbid::TurbidStateToken& state) {
        backend::TurbidFieldStage stage = field_stage(state);
        s.commit_turbid_fields(std::move(stage.fields));
        return stage.token;
    }

    // `count` instances of one triangle; part o of the domain shows instance o.
    void add_instances(int32_t count) {
        const int32_t mesh = s.add_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{0, 1, 2}}, 0, {});
        for (int32_t i = 0; i < count; ++i) s.add_instance(mesh, static_cast<float>(i), 0.0f, 0.0f, 1.0f);
    }

    // Device buffers the three tables hold.
    uint64_t held_buffers() const {
        uint64_t held = 0;
        for (const auto& [id, b] : t().domain_buffers) held += b != nullptr ? b->held_buffers() : 0;
        for (const auto& [id, e] : t().state_buffers) held += e.buffers != nullptr ? e.buffers->held_buffers() : 0;
        for (const auto& [id, e] : t().field_buffers) held += e.buffers != nullptr ? e.buffers->held_buffers() : 0;
        return held;
    }

    optix::SceneManager s;
};

}  // namespace tarn::test
