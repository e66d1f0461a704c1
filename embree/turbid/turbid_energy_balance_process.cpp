/*
 * Solves the sunlit and shaded leaf temperatures of turbid-medium samples together with the
 * longwave radiation the leaves exchange. One Coupling holds the working state of a call: the
 * transport inputs are laid out once, the temperatures are seeded from a source state, and each
 * pass then turns temperatures into instance emission, traces the longwave and solves every active
 * leaf's budget with damping. Passes end when all samples settle or the iteration limit is
 * reached. A last pass traces again without moving the temperatures, so the reported fluxes belong
 * to them. The staging entry point wraps this, publishes the new state and aggregates it by group.
 */
#include "embree/turbid/turbid_energy_balance_process.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include "common/geometry/constants.h"
#include "common/turbid/processes/turbid_energy_balance_state.h"
#include "common/validation/request_validators.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/parallel_elements.h"

namespace tarn::embree {
namespace {

using backend::TurbidEnergyBalanceBranchFluxes;
using backend::TurbidEnergyBalanceOwnerParameters;
using backend::TurbidEnergyBalanceSampleResult;
using backend::TurbidStateField;
using Owner = TurbidEnergyBalanceOwnerParameters;

// The emission sums run in double precision with the exact constant.
constexpr double kStefanBoltzmann = 5.670374419e-8;
// Scene instances that carry no owner emit as grey bodies at the air temperature.
constexpr float kInstanceEmissivity = 0.98f;

// A negative id or one past the end counts as absent: the callers skip that owner's entry instead
// of failing.
bool in_range(int32_t index, std::size_t count) { return index >= 0 && static_cast<std::size_t>(index) < count; }

// Everything the passes read and write, sized once for the call.
struct Coupling {
    Coupling(const EmbreeSceneManager& s, const backend::TurbidDomainStorage::Resident& d,
             const backend::OwnedTurbidEnergyBalanceRequest& q, const TurbidLeafRRTCall& call)
        : scene(s), resident(d), r(q), rrt(call), n(d.accepted.samples.size()) {}

    // These four are borrowed from the caller, so a Coupling must not outlive the call that made
    // it.
    const EmbreeSceneManager& scene;
    const backend::TurbidDomainStorage::Resident& resident;
    const backend::OwnedTurbidEnergyBalanceRequest& r;
    const TurbidLeafRRTCall& rrt;
    std::size_t n = 0;
    // The inverse of the owner offsets, so that a loop over samples finds its owner without a
    // search.
    std::vector<uint32_t> owner_of;  // per sample
    // The transport's inputs: each sample in its owner's medium alone.
    std::vector<float> positions, normals;
    std::vector<int32_t> medium_ids, instance_ids, active_offsets;
    std::vector<float> reflectance, back_reflectance, transmittance;  // per scene medium
    std::vector<float> instance_radiance, instance_emissivity;        // per scene instance
    // Holds views into the vectors above, not copies. Once prepare_transport has filled it, those
    // vectors may change their values but must not be resized or reassigned to another size.
    requests::LeafRRTRequest params;
    // Per sample.
    std::vector<float> sunlit, shaded, p_sun;  // current temperatures, sunlit probability
    // Absorbed direct shortwave of both branches, read from the source state once and held fixed
    // while the longwave and temperatures change.
    std::vector<TurbidEnergyBalanceBranchFluxes> shortwave;
    std::vector<TurbidEnergyBalanceSampleResult> results;
    std::vector<float> change;  // damped temperature change of the pass

    const Owner& owner(std::size_t k) const { return r.owners[owner_of[k]]; }
};

void prepare_transport(Coupling& c) {
    const turbid::TurbidLeafAreaSampleSet& set = c.resident.accepted;
    c.owner_of.resize(c.n);
    c.positions.resize(3 * c.n);
    c.normals.resize(3 * c.n);
    c.medium_ids.resize(c.n);
    c.instance_ids.resize(c.n);
    c.active_offsets.resize(c.n + 1);
    for (std::size_t i = 0; i < c.r.owners.count; ++i) {
        // An owner's samples are contiguous: offsets 0, 2, 5 give samples 0 and 1 to owner 0 and
        // samples 2 to 4 to owner 1, so owner_of becomes 0, 0, 1, 1, 1.
        for (uint64_t k = set.owner_offsets[i]; k < set.owner_offsets[i + 1]; ++k) {
            c.owner_of[k] = static_cast<uint32_t>(i);
            for (int a = 0; a < 3; ++a) {
                c.positions[3 * k + a] = set.samples[k].position[a];
                c.normals[3 * k + a] = set.samples[k].normal[a];
            }
            c.medium_ids[k] = c.r.owners[i].transport_medium_id;
            c.instance_ids[k] = c.r.owners[i].transport_instance_id;
        }
    }
    // Offsets 0, 1, ..., n give each sample a list of exactly one active medium. That is why the
    // per-sample medium and instance ids can serve below as the active lists too.
    for (std::size_t k = 0; k <= c.n; ++k) c.active_offsets[k] = static_cast<int32_t>(k);

    // A leaf reflects what it does not emit; the first owner of a medium sets it.
    const std::size_t media = c.scene.optical_turbid_media().size();
    // A medium that no owner names keeps zero in all three tables, so it neither reflects nor
    // transmits longwave.
    c.reflectance.assign(media, 0.0f);
    c.back_reflectance.assign(media, 0.0f);
    c.transmittance.assign(media, 0.0f);
    std::vector<bool> taken(media, false);
    for (const Owner& o : c.r.owners) {
        if (!in_range(o.transport_medium_id, media) || taken[static_cast<std::size_t>(o.transport_medium_id)]) continue;
        const std::size_t m = static_cast<std::size_t>(o.transport_medium_id);
        taken[m] = true;
        // Both faces get the same value and transmittance stays zero: an emissivity of 0.95 leaves
        // a reflectance of 0.05.
        c.reflectance[m] = c.back_reflectance[m] = 1.0f - o.emissivity;
    }

    const std::size_t instances = static_cast<std::size_t>(c.scene.num_instances());
    const double ta = c.r.air_temperature;
    // Grey-body flux divided by pi gives radiance. At an air temperature of 300 K the flux is 0.98
    // * 459.3 = 450.1 W/m2, hence about 143.3 W/m2/sr. The factor 0.98 is kInstanceEmissivity
    // written out in double, so the two must change together.
    const float ambient = static_cast<float>(0.98 * kStefanBoltzmann * (ta * ta) * (ta * ta) * kInvPi);
    // This ambient radiance lasts only for instances without an owner; emit_owners replaces the
    // others before the first trace.
    c.instance_radiance.assign(instances, ambient);
    c.instance_emissivity.assign(instances, kInstanceEmissivity);
    for (const Owner& o : c.r.owners)
        if (in_range(o.transport_instance_id, instances))
            c.instance_emissivity[static_cast<std::size_t>(o.transport_instance_id)] = o.emissivity;

    const auto list = [](const auto& v) { return requests::vector_view(v.data(), static_cast<int64_t>(v.size())); };
    requests::LeafRRTRequest& q = c.params;
    q.positions = requests::matrix_view(c.positions.data(), static_cast<int64_t>(c.n), 3);
    q.normals = requests::matrix_view(c.normals.data(), static_cast<int64_t>(c.n), 3);
    q.medium_ids = list(c.medium_ids);
    q.instance_ids = list(c.instance_ids);
    q.active_medium_offsets = list(c.active_offsets);
    q.active_medium_ids = list(c.medium_ids);
    q.active_instance_ids = list(c.instance_ids);
    q.n_bands = 1;
    q.rays_per_sample = leaf_transport_budget(c.r.rays_per_sample, "rays_per_sample");
    q.max_depth = leaf_transport_budget(c.r.max_depth, "max_depth");
    // A one-element view of the request's own scalar, matching the single band, so the request has
    // to stay alive as long as these parameters are used.
    q.sky_diffuse_radiance = requests::vector_view(&c.r.sky_lw_radiance, 1);
    q.medium_reflectance = list(c.reflectance);
    q.medium_back_reflectance = list(c.back_reflectance);
    q.medium_transmittance = list(c.transmittance);
    q.thermal_mode = true;
    // emit_owners rewrites this vector in place before each trace, and the transport sees the new
    // radiances through the view without the parameters being rebuilt.
    q.instance_lw_radiance = list(c.instance_radiance);
    q.instance_emissivity = list(c.instance_emissivity);
    q.sun_direction = {0.0f, 0.0f, 1.0f};
}

// Where the coupling starts: a source temperature that is no temperature
// (a radiation state carries 0 K) is the air's, on active and inactive
// owners alike, so no leaf starts where the saturation pressure overflows
// and no inactive leaf emits nothing.
void start_from(Coupling& c, const backend::OwnedTurbidState& source) {
    const float ta = c.r.air_temperature;
    c.sunlit.resize(c.n);
    c.shaded.resize(c.n);
    c.shortwave.resize(c.n);
    for (std::size_t k = 0; k < c.n; ++k) {
        c.sunlit[k] = backend::turbid_leaf_start_temperature(source.sunlit[TurbidStateField::kTemperature][k], ta);
        c.shaded[k] = backend::turbid_leaf_start_temperature(source.shaded[TurbidStateField::kTemperature][k], ta);
        c.shortwave[k] = {source.sunlit[TurbidStateField::kAbsorbedSwDirect][k],
                          source.shaded[TurbidStateField::kAbsorbedSwDirect][k]};
    }
    c.p_sun = source.p_sun;
    // Samples of inactive owners never get heat or emission fluxes written, so they keep these
    // initial values in the result.
    c.results.assign(c.n, TurbidEnergyBalanceSampleResult{});
    c.change.assign(c.n, 0.0f);
}

// Each owner's instance emits the leaf-area mean of its samples' emission.
void emit_owners(Coupling& c) {
    const turbid::TurbidLeafAreaSampleSet& set = c.resident.accepted;
    for (std::size_t i = 0; i < c.r.owners.count; ++i) {
        const Owner& o = c.r.owners[i];
        // An owner without a valid instance has no radiance entry to fill, though its samples are
        // still solved. Inactive owners are not skipped here: they emit at their held
        // temperatures.
        if (!in_range(o.transport_instance_id, c.instance_radiance.size())) continue;
        double weight = 0.0, emitted = 0.0;
        for (uint64_t k = set.owner_offsets[i]; k < set.owner_offsets[i + 1]; ++k) {
            const double w = set.samples[k].weight, p = c.p_sun[k], sun = c.sunlit[k], shade = c.shaded[k];
            weight += w;
            // Each sample mixes its two branches by the sunlit probability p, on the fourth powers
            // and not on the temperatures, because emission is not linear in temperature.
            emitted += w * o.emissivity * kStefanBoltzmann *
                       ((1.0 - p) * (shade * shade) * (shade * shade) + p * (sun * sun) * (sun * sun));
        }
        // Weights 1 and 3 with emissions of 400 and 440 W/m2 average to 430, which over pi is
        // about 136.9 W/m2/sr. An owner with no leaf area emits zero, which also avoids a division
        // by zero.
        c.instance_radiance[static_cast<std::size_t>(o.transport_instance_id)] =
            weight > 0.0 ? static_cast<float>(emitted / weight * kInvPi) : 0.0f;
    }
}

// The longwave each sample's leaf absorbs on both faces: the transport gives
// what reaches each face, the owner's emissivity takes its share, once.
void trace_longwave(Coupling& c) {
    const TurbidLeafRRTResult lw = c.rrt(c.scene, c.params);
    // The transport is a callable supplied by the caller, so its result sizes are checked before
    // they are indexed per sample.
    if (lw.absorbed_top.size() != c.n || lw.absorbed_bottom.size() != c.n)
        throw std::invalid_argument("native Turbid leaf-RRT result shape mismatch");
    // With 300 arriving on the top, 200 on the bottom and an emissivity of 0.95, the leaf absorbs
    // 475. Both branches of the sample share this one value.
    for (std::size_t k = 0; k < c.n; ++k)
        c.results[k].absorbed_longwave = (lw.absorbed_top[k] + lw.absorbed_bottom[k]) * c.owner(k).emissivity;
}

// The budget terms of both branches at the current temperatures.
void write_fluxes(const Coupling& c, std::size_t k, const physiology::SurfaceEnergyInputs& sunlit,
                  const physiology::SurfaceEnergyInputs& shaded, TurbidEnergyBalanceSampleResult& s) {
    // Evaluates the fluxes at the stored temperatures, which after a coupling pass are the damped
    // ones and not the solver's own answer.
    const physiology::SurfaceEnergyElement a = backend::turbid_leaf_energy_fluxes(sunlit, c.sunlit[k]);
    const physiology::SurfaceEnergyElement b = backend::turbid_leaf_energy_fluxes(shaded, c.shaded[k]);
    s.sensible_heat_sunlit = a.sensible_heat;
    s.sensible_heat_shaded = b.sensible_heat;
    s.latent_heat_sunlit = a.latent_heat;
    s.latent_heat_shaded = b.latent_heat;
    s.emitted_longwave_sunlit = a.emitted_longwave;
    s.emitted_longwave_shaded = b.emitted_longwave;
}

// One coupling pass over the samples; true when it settled every sample.
bool coupling_pass(Coupling& c) {
    // Emission must be refreshed before the trace. All samples of a pass therefore see longwave
    // from the temperatures at its start, whatever order they are solved in.
    emit_owners(c);
    trace_longwave(c);
    const float damping = c.r.damping, tolerance = c.r.convergence_tolerance;
    // Each iteration writes only the entries of its own sample, so iterations do not depend on one
    // another; the reduction over samples waits until after the loop.
    for_each_element(static_cast<int64_t>(c.n), [&](int64_t i) {
        const std::size_t k = static_cast<std::size_t>(i);
        TurbidEnergyBalanceSampleResult& s = c.results[k];
        c.change[k] = 0.0f;
        // An inactive leaf holds its starting temperature and counts as converged with zero
        // change, so it cannot keep the passes going.
        if (c.owner(k).active == 0) {
            s.converged = 1;
            s.temperature_sunlit = c.sunlit[k];
            s.temperature_shaded = c.shaded[k];
            return;
        }
        // The branches differ only in their shortwave; the absorbed longwave is common to both.
        const auto sunlit =
            backend::turbid_leaf_energy_inputs(c.r, c.owner(k), s.absorbed_longwave + c.shortwave[k].sunlit);
        const auto shaded =
            backend::turbid_leaf_energy_inputs(c.r, c.owner(k), s.absorbed_longwave + c.shortwave[k].shaded);
        const physiology::SurfaceEnergyElement a = backend::solve_turbid_leaf_temperature(c.r, sunlit, c.sunlit[k]);
        const physiology::SurfaceEnergyElement b = backend::solve_turbid_leaf_temperature(c.r, shaded, c.shaded[k]);
        // Moves only part of the way to the solved temperature: with damping 0.5, a leaf at 300 K
        // solved to 304 K goes to 302 K, a change of 2 K.
        const float next_sunlit = damping * a.temperature + (1.0f - damping) * c.sunlit[k];
        const float next_shaded = damping * b.temperature + (1.0f - damping) * c.shaded[k];
        // Must be taken before the temperatures are overwritten below. It measures the damped
        // step, so with damping 0.1 a gap of 1 K to the solution counts as only 0.1 K against the
        // tolerance.
        c.change[k] = std::max(std::fabs(next_sunlit - c.sunlit[k]), std::fabs(next_shaded - c.shaded[k]));
        c.sunlit[k] = s.temperature_sunlit = next_sunlit;
        c.shaded[k] = s.temperature_shaded = next_shaded;
        write_fluxes(c, k, sunlit, shaded, s);
        // Both solves must have converged and the change must be strictly below the tolerance: a
        // change equal to it does not count.
        s.converged = a.converged != 0 && b.converged != 0 && tolerance > c.change[k] ? 1 : 0;
    });
    float largest = 0.0f;
    bool settled = true;
    for (std::size_t k = 0; k < c.n; ++k) {
        largest = std::max(largest, c.change[k]);
        settled = settled && c.results[k].converged != 0;
    }
    return settled && tolerance >= largest;
}

// The longwave of the final temperatures, which stay: a sample converged
// when both its branches close their budgets from there.
void final_pass(Coupling& c) {
    // The last coupling pass moved the temperatures after its trace, so its longwave lags one step
    // behind. Emitting and tracing again brings the absorbed longwave in line with the
    // temperatures that are returned.
    emit_owners(c);
    trace_longwave(c);
    for_each_element(static_cast<int64_t>(c.n), [&](int64_t i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (c.owner(k).active == 0) return;
        TurbidEnergyBalanceSampleResult& s = c.results[k];
        const auto sunlit =
            backend::turbid_leaf_energy_inputs(c.r, c.owner(k), s.absorbed_longwave + c.shortwave[k].sunlit);
        const auto shaded =
            backend::turbid_leaf_energy_inputs(c.r, c.owner(k), s.absorbed_longwave + c.shortwave[k].shaded);
        // The solves serve only for their converged flags; the temperatures they find are dropped.
        const bool closes = backend::solve_turbid_leaf_temperature(c.r, sunlit, c.sunlit[k]).converged != 0 &&
                            backend::solve_turbid_leaf_temperature(c.r, shaded, c.shaded[k]).converged != 0;
        // Replaces the flag of the coupling passes, so a sample still moving when the iterations
        // ran out can end as converged if both budgets close here.
        s.converged = closes ? 1 : 0;
        write_fluxes(c, k, sunlit, shaded, s);
    });
}

}  // namespace

backend::TurbidStateCandidate execute_turbid_energy_balance(const EmbreeSceneManager& scene,
                                                            const backend::TurbidDomainStorage::Resident& resident,
                                                            const backend::OwnedTurbidEnergyBalanceRequest& request,
                                                            const backend::OwnedTurbidState& source,
                                                            const TurbidLeafRRTCall& rrt) {
    request.validate(resident.request.description);
    if (!scene.is_built() || scene.optical_turbid_media().empty())
        throw std::runtime_error(
            "Embree Turbid energy balance requires a built optical scene. No fallback was performed.");
    Coupling c(scene, resident, request, rrt);
    // These checks come before prepare_transport, which narrows sample and owner indices to 32
    // bits.
    backend::require_native_index(c.n, "Turbid energy-balance sample");
    backend::require_native_index(request.owners.count, "Turbid energy-balance owner");
    prepare_transport(c);
    // start_from reads the source's fields on the host, so a state held on a device has to be
    // refused before it.
    if (source.device_resident)
        throw std::runtime_error(
            "Device-authoritative TurbidState requires a backend-resident energy-balance driver. No host sample "
            "download or fallback was performed.");
    start_from(c, source);
    // Leaves early once a pass settles everything. With final_pass, the longwave is traced at most
    // max_iterations + 1 times.
    for (uint32_t pass = 0; pass < request.max_iterations; ++pass)
        if (coupling_pass(c)) break;
    final_pass(c);
    return backend::assemble_turbid_energy_balance_state(resident, request, source, c.shortwave, c.results);
}

StagedTurbidEnergyBalance stage_turbid_energy_balance(const EmbreeSceneManager& scene,
                                                      const backend::TurbidDomainStorage::Resident& resident,
                                                      const backend::OwnedTurbidEnergyBalanceRequest& request,
                                                      const TurbidLeafRRTCall& rrt) {
    const backend::TurbidDomainStorage& domains = scene.turbid_domains();
    // The scene's store stays as it is until the binding commits: no copy of the state is needed.
    const backend::OwnedTurbidState& source =
        scene.turbid_residency().states.resolve_for_domain(request.source_token, domains, resident.domain_id);
    // Solves before anything is published, so an exception here leaves no new state behind.
    backend::TurbidStateCandidate payload = execute_turbid_energy_balance(scene, resident, request, source, rrt);
    StagedTurbidEnergyBalance staged{scene.turbid_residency().states, {}, {}};
    // The token must exist before the aggregation below, which looks the new state up by it. The
    // payload is moved and must not be read afterwards.
    staged.token = staged.states.publish(resident, std::move(payload));
    staged.groups = backend::aggregate_turbid_state_host(
        staged.states, staged.token, domains,
        {TurbidStateField::kTemperature, TurbidStateField::kAbsorbedLwTop, TurbidStateField::kSensibleHeat,
         TurbidStateField::kLatentHeat, TurbidStateField::kEmittedLongwave});
    return staged;
}

}  // namespace tarn::embree
