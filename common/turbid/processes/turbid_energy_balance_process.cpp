#include "common/turbid/processes/turbid_energy_balance_process.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/geometry/constants.h"
#include "common/process/pass_maximum.h"
#include "common/scene/table_entry.h"
#include "common/turbid/processes/leaf_transport_budget.h"
#include "common/turbid/processes/thermal_leaf_transport_request.h"
#include "common/turbid/processes/turbid_energy_balance_coupling.h"
#include "common/turbid/processes/turbid_energy_balance_state.h"
#include "common/validation/emitting_temperatures.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

using Coupling = TurbidEnergyBalanceCoupling;
using Owner = TurbidEnergyBalanceOwnerParameters;

// Scene instances that carry no owner emit as grey bodies at the air temperature.
constexpr float kInstanceEmissivity = 0.98f;

void prepare_transport(Coupling& c, const TurbidProcessBackend& backend) {
    const turbid::TurbidLeafAreaSampleSet& set = c.resident.accepted;
    const std::size_t media = backend.optical_turbid_media();
    const std::size_t instances = backend.instance_count();
    c.owner_of.resize(c.n);
    c.positions.resize(3 * c.n);
    c.normals.resize(3 * c.n);
    c.medium_ids.resize(c.n);
    c.instance_ids.resize(c.n);
    c.active_offsets.assign(1, 0);
    c.active_medium_ids.clear();
    c.active_instance_ids.clear();
    for (std::size_t i = 0; i < c.r.owners.count; ++i) {
        // An owner whose medium or instance the scene lacks leaves its leaves
        // in no medium or under no boundary, which the transport never meets.
        // Its one active entry stays even then: without it, a walk leaving the
        // owner's instance would read the crossing as entering that medium.
        const Owner& o = c.r.owners[i];
        const int32_t medium = table_entry_or_none(o.transport_medium_id, media);
        const int32_t instance = table_entry_or_none(o.transport_instance_id, instances);
        for (uint64_t k = set.owner_offsets[i]; k < set.owner_offsets[i + 1]; ++k) {
            c.owner_of[k] = static_cast<uint32_t>(i);
            for (int a = 0; a < 3; ++a) {
                c.positions[3 * k + a] = set.samples[k].position[a];
                c.normals[3 * k + a] = set.samples[k].normal[a];
            }
            c.medium_ids[k] = medium;
            c.instance_ids[k] = instance;
            c.active_medium_ids.push_back(medium);
            c.active_instance_ids.push_back(instance);
            c.active_offsets.push_back(static_cast<int32_t>(c.active_medium_ids.size()));
        }
    }

    // A leaf reflects what it does not emit; the first owner of a medium sets it.
    c.reflectance.assign(media, 0.0f);
    c.back_reflectance.assign(media, 0.0f);
    c.transmittance.assign(media, 0.0f);
    std::vector<bool> taken(media, false);
    for (const Owner& o : c.r.owners) {
        if (!table_has_entry(o.transport_medium_id, media) || taken[static_cast<std::size_t>(o.transport_medium_id)])
            continue;
        const std::size_t m = static_cast<std::size_t>(o.transport_medium_id);
        taken[m] = true;
        c.reflectance[m] = c.back_reflectance[m] = 1.0f - o.emissivity;
    }

    const double ta = c.r.air_temperature;
    const float ambient = static_cast<float>(0.98 * kTurbidStefanBoltzmann * (ta * ta) * (ta * ta) * kInvPi);
    c.instance_radiance.assign(instances, ambient);
    c.instance_emissivity.assign(instances, kInstanceEmissivity);
    for (const Owner& o : c.r.owners)
        if (table_has_entry(o.transport_instance_id, instances))
            c.instance_emissivity[static_cast<std::size_t>(o.transport_instance_id)] = o.emissivity;

    // Every sample in a medium is active in it alone.
    const int32_t rays = leaf_transport_budget(c.r.rays_per_sample, "rays_per_sample");
    const int32_t depth = leaf_transport_budget(c.r.max_depth, "max_depth");
    c.params = thermal_leaf_transport_request(
        {c.positions, c.normals, c.medium_ids, c.instance_ids, c.active_offsets, c.active_medium_ids,
         c.active_instance_ids, c.reflectance, c.back_reflectance, c.transmittance, c.instance_radiance,
         c.instance_emissivity},
        rays, depth, c.r.sky_lw_radiance);
}

// Where the coupling starts: a source temperature that is no temperature
// (a radiation state carries 0 K) is the air's, on active and inactive
// owners alike, so no leaf starts where the saturation pressure overflows
// and no inactive leaf emits nothing.
void start_from(Coupling& c, const OwnedTurbidState& source) {
    const float ta = c.r.air_temperature;
    c.sunlit.resize(c.n);
    c.shaded.resize(c.n);
    c.shortwave.resize(c.n);
    for (std::size_t k = 0; k < c.n; ++k) {
        c.sunlit[k] = turbid_leaf_start_temperature(source.sunlit[TurbidStateField::kTemperature][k], ta);
        c.shaded[k] = turbid_leaf_start_temperature(source.shaded[TurbidStateField::kTemperature][k], ta);
        c.shortwave[k] = {source.sunlit[TurbidStateField::kAbsorbedSwDirect][k],
                          source.shaded[TurbidStateField::kAbsorbedSwDirect][k]};
    }
    c.p_sun = source.p_sun;
    c.results.assign(c.n, TurbidEnergyBalanceSampleResult{});
    c.change.assign(c.n, 0.0f);
}

// The temperatures the first pass emits from (where it starts), none hotter
// than the hottest that emits: the air's (instances without an owner, and
// samples whose source has no temperature) and the source's of the samples
// of every owner whose instance emits them.
void require_emitting_start(const Coupling& c) {
    validation::require_emitting_temperatures(&c.r.air_temperature, 1, [](std::size_t) {
        return std::string("turbid energy balance air_temperature");
    });
    const turbid::TurbidLeafAreaSampleSet& set = c.resident.accepted;
    for (std::size_t i = 0; i < c.r.owners.count; ++i) {
        if (!table_has_entry(c.r.owners[i].transport_instance_id, c.instance_radiance.size())) continue;
        for (uint64_t k = set.owner_offsets[i]; k < set.owner_offsets[i + 1]; ++k) {
            const float both[2] = {c.sunlit[k], c.shaded[k]};
            validation::require_emitting_temperatures(both, 2, [&](std::size_t side) {
                return "turbid owner " + std::to_string(i) + " sample " + std::to_string(k) +
                       (side == 0 ? " sunlit" : " shaded") + " temperature of the source state";
            });
        }
    }
}

// Each owner's instance emits the leaf-area mean of its samples' emission.
void emit_owners(Coupling& c) {
    const turbid::TurbidLeafAreaSampleSet& set = c.resident.accepted;
    for (std::size_t i = 0; i < c.r.owners.count; ++i) {
        const Owner& o = c.r.owners[i];
        if (!table_has_entry(o.transport_instance_id, c.instance_radiance.size())) continue;
        struct OwnerSamples {
            const Coupling& c;
            const turbid::TurbidLeafAreaSampleSet& set;
            float weight(uint64_t k) const { return set.samples[k].weight; }
            float p_sun(uint64_t k) const { return c.p_sun[k]; }
            float sunlit(uint64_t k) const { return c.sunlit[k]; }
            float shaded(uint64_t k) const { return c.shaded[k]; }
        };
        c.instance_radiance[static_cast<std::size_t>(o.transport_instance_id)] =
            turbid_owner_emission(set.owner_offsets[i], set.owner_offsets[i + 1], OwnerSamples{c, set}, o.emissivity);
    }
}

// The longwave each sample's leaf absorbs on both faces: the transport gives
// what reaches each face, the owner's emissivity takes its share, once.
void trace_longwave(Coupling& c, const TurbidProcessBackend& backend) {
    const TurbidLeafRRTResult lw = backend.trace_leaf_rrt(c.params);
    if (lw.absorbed_top.size() != c.n || lw.absorbed_bottom.size() != c.n)
        throw std::invalid_argument("native Turbid leaf-RRT result shape mismatch");
    for (std::size_t k = 0; k < c.n; ++k)
        c.results[k].absorbed_longwave = turbid_absorbed_longwave(lw.absorbed_top[k], lw.absorbed_bottom[k], c.owner(k).emissivity);
}

// The passes over the coupling's host arrays.
class HostCouplingPasses final : public TurbidCouplingPasses {
public:
    HostCouplingPasses(Coupling& c, const TurbidProcessBackend& backend) : c_(c), backend_(backend) {}

    void radiation_step() override {
        emit_owners(c_);
        trace_longwave(c_, backend_);
    }
    TurbidCouplingOutcome solve() override {
        backend_.run_coupling_kernel(c_, TurbidCouplingKernel::kSolve);
        TurbidCouplingOutcome out{true, 0.0f};
        for (std::size_t k = 0; k < c_.n; ++k) {
            raise_pass_maximum(out.largest_change, c_.change[k]);
            out.settled = out.settled && c_.results[k].converged != 0;
        }
        return out;
    }
    void close() override { backend_.run_coupling_kernel(c_, TurbidCouplingKernel::kClose); }
    void finish() override {}

private:
    Coupling& c_;
    const TurbidProcessBackend& backend_;
};

}  // namespace

void TurbidProcessBackend::run_coupling_kernel(TurbidEnergyBalanceCoupling&, TurbidCouplingKernel) const {
    throw std::logic_error(std::string(backend_name()) + " runs the turbid energy balance's passes on its device");
}

std::unique_ptr<TurbidCouplingPasses> TurbidProcessBackend::coupling_passes(TurbidEnergyBalanceCoupling& c) const {
    return std::make_unique<HostCouplingPasses>(c, *this);
}

TurbidStateCandidate execute_turbid_energy_balance(const TurbidProcessBackend& backend,
                                                   const TurbidDomainStorage::Resident& resident,
                                                   const OwnedTurbidEnergyBalanceRequest& request,
                                                   const OwnedTurbidState& source,
                                                   TurbidStagedDeviceState* device) {
    request.validate(resident.request.description);
    if (!backend.is_built() || backend.optical_turbid_media() == 0)
        throw std::runtime_error(std::string(backend.backend_name()) +
                                 " Turbid energy balance requires a built optical scene. No fallback was performed.");
    Coupling c(resident, request);
    require_native_index(c.n, "Turbid energy-balance sample");
    require_native_index(request.owners.count, "Turbid energy-balance owner");
    prepare_transport(c, backend);
    if (source.device_resident)
        throw std::runtime_error(
            "Device-authoritative TurbidState requires a backend-resident energy-balance driver. No host sample "
            "download or fallback was performed.");
    start_from(c, source);
    require_emitting_start(c);
    const std::unique_ptr<TurbidCouplingPasses> passes = backend.coupling_passes(c);
    for (uint32_t pass = 0; pass < request.max_iterations; ++pass) {
        passes->radiation_step();
        const TurbidCouplingOutcome outcome = passes->solve();
        if (outcome.settled && request.convergence_tolerance >= outcome.largest_change) break;
    }
    // The longwave of the final temperatures, which stay: a sample converged
    // when both its branches close their budgets from there.
    passes->radiation_step();
    passes->close();
    passes->finish();
    if (device != nullptr) *device = std::move(c.device);
    return assemble_turbid_energy_balance_state(resident, request, source, c.shortwave, c.results);
}

StagedTurbidEnergyBalance stage_turbid_energy_balance(const TurbidProcessBackend& backend,
                                                      const TurbidDomainStorage::Resident& resident,
                                                      const OwnedTurbidEnergyBalanceRequest& request) {
    const TurbidDomainStorage& domains = backend.turbid_domains();
    // The scene's store stays as it is until the commit: no copy of the state is needed.
    const OwnedTurbidState& source =
        backend.turbid_states().resolve_for_domain(request.source_token, domains, resident.domain_id);
    TurbidStagedDeviceState device;
    TurbidStateCandidate payload = execute_turbid_energy_balance(backend, resident, request, source, &device);
    // An unconverged leaf is a result; one that went NaN or infinite is not.
    for (const TurbidStateFieldValues* side : {&payload.sunlit, &payload.shaded})
        for (const std::vector<float>& field : side->fields)
            for (const float v : field)
                if (!std::isfinite(v))
                    throw std::runtime_error(std::string(backend.backend_name()) +
                                             " Turbid energy balance produced a non-finite state. No fallback was "
                                             "performed.");
    StagedTurbidEnergyBalance staged{backend.turbid_states(), {}, {}, std::move(device)};
    staged.token = staged.states.publish(resident, std::move(payload));
    staged.device.state_id = staged.token.state_id;
    staged.groups = aggregate_turbid_state_host(
        staged.states, staged.token, domains,
        {TurbidStateField::kTemperature, TurbidStateField::kAbsorbedLwTop, TurbidStateField::kSensibleHeat,
         TurbidStateField::kLatentHeat, TurbidStateField::kEmittedLongwave});
    return staged;
}

void run_turbid_energy_balance_process(
    TurbidProcessBackend& backend, uint64_t domain_id,
    const TurbidProcessSteps<OwnedTurbidEnergyBalanceRequest, StagedTurbidEnergyBalance>& steps) {
    run_turbid_process(backend, domain_id, "Turbid energy balance", &stage_turbid_energy_balance, steps);
}

}  // namespace tarn::backend
