#pragma once
// A turbid domain over boundary instances of a scene and its resident
// spectral source field, published into the scene the way the turbid units
// publish them: the domain, then its states (committed whole), then a
// thermal or SIF source built from the last state and committed.

#include <cstdint>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "../common/turbid/turbid_store_fixtures.h"
#include "common/geometry/vector_math.h"
#include "common/materials/registered_surface_ids.h"
#include "common/turbid/turbid_spectral_source.h"
#include "embree/embree_scene_manager.h"
#include "tests/cpp/scenes/turbid_backward_scenes.h"

namespace tarn::test {

inline constexpr uint64_t kSourceDomain = 4;
inline constexpr uint64_t kSourceDomainKey = 44;

// One owner of the domain: its part is the boundary instance `instance`, its
// box [lo, hi].
struct SourceOwner {
    int32_t instance = -1;
    float3 lo{}, hi{};
};

// The domain of `owners`, each with `samples` leaf-area samples of unit weight
// at random positions in its box and with random upward normals.
inline void install_source_domain(HostScene& s, const std::vector<SourceOwner>& owners, uint32_t samples,
                                  uint32_t seed = 5) {
    backend::TurbidDomainStorage domains;
    backend::TurbidDomainStorage::Resident r = make_resident(kSourceDomain, kSourceDomainKey, owners.size(), samples);
    r.accepted.sampling.max_samples_per_leaf_cell = 8;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (std::size_t o = 0; o < owners.size(); ++o) {
        const SourceOwner& owner = owners[o];
        for (uint64_t k = r.accepted.owner_offsets[o]; k < r.accepted.owner_offsets[o + 1]; ++k) {
            const float3 d = owner.hi - owner.lo;
            const float3 p = owner.lo + float3{d.x * u(rng), d.y * u(rng), d.z * u(rng)};
            const float3 n = normalized(float3{u(rng) - 0.5f, u(rng) - 0.5f, u(rng) + 0.05f});
            r.accepted.samples[k].position = {p.x, p.y, p.z};
            r.accepted.samples[k].normal = {n.x, n.y, n.z};
            r.accepted.samples[k].weight = 1.0f;
        }
        const turbid::TurbidDomainComponent& c = r.components[o];
        domains.relations.owners.push_back({60 + o, c.instance_id, c.model_id, c.medium_id, kSourceDomainKey});
        backend::TurbidScenePartRelation part;
        part.part_id = 600 + o;
        part.owner_id = 60 + o;
        part.medium_id = c.medium_id;
        part.domain_key = kSourceDomainKey;
        part.backend_instance_id = owner.instance;
        part.bounds_min = {owner.lo.x, owner.lo.y, owner.lo.z};
        part.bounds_max = {owner.hi.x, owner.hi.y, owner.hi.z};
        domains.relations.parts.push_back(part);
    }
    add_resident(domains, r);
    // Committed, so a scene with device residency mirrors it.
    s.commit_turbid_domains(std::move(domains), {kSourceDomain});
}

// Per-sample values of a state: p_sun 1, every field of sample i sunlit(i)
// on both sides, and (for SIF) absorbed shortwave `top` and `bottom` per
// excitation band on the upper and lower face.
struct SourceStateValues {
    std::function<float(std::size_t)> temperature = [](std::size_t) { return 300.0f; };
    float yield = 0.02f;  // phi_f
    std::vector<float> excitation = {500.0f, 600.0f};
    std::vector<float> top = {1.0f, 2.0f}, bottom = {3.0f, 4.0f};
};

// Publishes `stage` (a radiation state first when it is derived) and returns its token.
inline turbid::TurbidStateToken publish_source_state(HostScene& s, turbid::TurbidWorkflowStage stage,
                                                     const SourceStateValues& v = {}) {
    const backend::TurbidDomainStorage::Resident& resident = s.turbid_domains().resident(kSourceDomain);
    const std::size_t n = resident.accepted.samples.size();
    const std::size_t owners = resident.accepted.owners.size();
    backend::TurbidStateStorage next = s.turbid_residency().states;
    next.publish(resident, make_candidate(n, turbid::TurbidWorkflowStage::kRadiation, owners));
    backend::TurbidStateCandidate c = make_candidate(n, stage, owners);
    c.p_sun.assign(n, 1.0f);
    for (std::size_t i = 0; i < n; ++i) {
        c.sunlit[backend::TurbidStateField::kTemperature][i] = c.shaded[backend::TurbidStateField::kTemperature][i] =
            v.temperature(i);
        c.sunlit[backend::TurbidStateField::kPhiF][i] = c.shaded[backend::TurbidStateField::kPhiF][i] = v.yield;
    }
    backend::TurbidRadiationSpectrum& r = c.spectrum;
    r.wavelengths = v.excitation;
    r.band_widths.assign(v.excitation.size(), 10.0f);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::vector<float>* face : {&r.sunlit, &r.sunlit_top, &r.shaded, &r.shaded_top})
            face->insert(face->end(), v.top.begin(), v.top.end());
        for (std::vector<float>* face : {&r.sunlit_bottom, &r.shaded_bottom})
            face->insert(face->end(), v.bottom.begin(), v.bottom.end());
    }
    const turbid::TurbidStateToken token = next.publish(resident, std::move(c));
    s.commit_turbid_states(std::move(next));
    return token;
}

inline backend::TurbidFloatArrayView view_of(const std::vector<float>& values, std::vector<uint64_t> shape = {}) {
    if (shape.empty()) shape = {values.size()};
    return {values.data(), std::move(shape)};
}

// A thermal source of the domain's energy-balance state.
inline backend::TurbidFieldToken publish_thermal_source(HostScene& s, const std::vector<float>& wavelengths,
                                                        const std::vector<float>& emissivity,
                                                        const SourceStateValues& v = {}) {
    const turbid::TurbidStateToken state = publish_source_state(s, turbid::TurbidWorkflowStage::kEnergyBalance, v);
    backend::TurbidFieldStage stage = backend::stage_turbid_thermal_source(
        s.turbid_residency(), {state, view_of(wavelengths), view_of(emissivity), uint64_t{1} << 30});
    s.commit_turbid_fields(std::move(stage.fields));
    return stage.token;
}

// A SIF source of the domain's static-physiology state; `first` and `second`
// are [emission][excitation], row-major.
inline backend::TurbidFieldToken publish_sif_source(HostScene& s, const std::vector<float>& emission,
                                                    const std::vector<float>& first, const std::vector<float>& second,
                                                    const SourceStateValues& v = {}) {
    const turbid::TurbidStateToken state = publish_source_state(s, turbid::TurbidWorkflowStage::kStaticPhysiology, v);
    const std::vector<uint64_t> shape = {emission.size(), v.excitation.size()};
    backend::TurbidSifSourceInputs in;
    in.state = state;
    in.emission_wavelengths = view_of(emission);
    in.excitation_wavelengths = view_of(v.excitation);
    in.first_matrix = view_of(first, shape);
    in.second_matrix = view_of(second, shape);
    in.memory_budget = uint64_t{1} << 30;
    backend::TurbidFieldStage stage = backend::stage_turbid_sif_source(s.turbid_residency(), in);
    s.commit_turbid_fields(std::move(stage.fields));
    return stage.token;
}

// Black leaves of LAI 2 over a black ground, in thermal mode at 10 um,
// whose slab is the one part of every owner of a resident source domain.
template <class Scene>
void build_resident_source_slab(Scene& s, int owners) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.0f, 1000.0f});
    s.set_thermal_mode(true, {10000.0f});
    for (int k = 0; k < 2; ++k)
        s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.set_optical_turbid_media({2.0f}, {0}, {1}, {0.0f}, {-1, 0});
    s.add_instance(scene_test::add_rectangle(s, 0, 0, 10, 10, 0, 0), 0, 0, 0, 1);
    const int32_t slab = s.add_instance(scene_test::add_box(s, {0, 0, 0.5f}, {10, 10, 1.5f}, 1), 0, 0, 0, 1);
    s.set_emitter(0, {0, 0, 1}, 1);
    s.set_repetitive(1000, 10.0f, 10.0f);
    s.set_sensor(scene_test::nadir_camera(4, 4, 5, 5, 10, 10));
    scene_test::require_turbid_fields(s, "thermal_surface", scene_test::kThermalModels);
    s.build();
    install_source_domain(s, std::vector<test::SourceOwner>(owners, {slab, {0, 0, 0.5f}, {10, 10, 1.5f}}), 512);
}

}  // namespace tarn::test
