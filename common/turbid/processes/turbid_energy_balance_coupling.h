#pragma once
// What the passes of the turbid energy balance read and write, sized once
// per call, and the work of each element kernel on one sample. A backend's
// kernel runs the sample work over every sample, in any order and on any
// threads: each sample writes only its own entries.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/process/turbid_energy_balance_request.h"
#include "common/requests/leaf_rrt_request.h"
#include "common/turbid/processes/turbid_energy_balance_state.h"
#include "common/turbid/turbid_domain_storage.h"
#include "common/turbid/turbid_staged_device_state.h"

namespace tarn::backend {

struct TurbidEnergyBalanceCoupling {
    TurbidEnergyBalanceCoupling(const TurbidDomainStorage::Resident& d, const OwnedTurbidEnergyBalanceRequest& q)
        : resident(d), r(q), n(d.accepted.samples.size()) {}

    const TurbidDomainStorage::Resident& resident;
    const OwnedTurbidEnergyBalanceRequest& r;
    std::size_t n = 0;
    std::vector<uint32_t> owner_of;  // per sample
    // The transport's inputs: each sample in its owner's medium alone.
    std::vector<float> positions, normals;
    std::vector<int32_t> medium_ids, instance_ids, active_offsets, active_medium_ids, active_instance_ids;
    std::vector<float> reflectance, back_reflectance, transmittance;  // per scene medium
    std::vector<float> instance_radiance, instance_emissivity;        // per scene instance
    requests::LeafRRTRequest params;
    // Per sample.
    std::vector<float> sunlit, shaded, p_sun;  // current temperatures, sunlit probability
    std::vector<TurbidEnergyBalanceBranchFluxes> shortwave;
    std::vector<TurbidEnergyBalanceSampleResult> results;
    std::vector<float> change;  // damped temperature change of the pass
    // The final state where the passes wrote it on a device, if they did.
    TurbidStagedDeviceState device;

    const TurbidEnergyBalanceOwnerParameters& owner(std::size_t k) const { return r.owners[owner_of[k]]; }
};

// The solving kernel on sample k: both branches' budgets at the absorbed
// longwave of the pass, solved for new, damped temperatures.
void solve_turbid_coupling_sample(TurbidEnergyBalanceCoupling& c, std::size_t k);

// The closing kernel on sample k: whether both branches close their budgets
// at the final temperatures, which stay, and their fluxes there.
void close_turbid_coupling_sample(TurbidEnergyBalanceCoupling& c, std::size_t k);

}  // namespace tarn::backend
