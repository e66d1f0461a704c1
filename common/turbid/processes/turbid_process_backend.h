#pragma once
// What the turbid process drivers ask of a backend besides the field-program
// contract every process runs: a few reads of its scene, its leaf radiative
// transfer pass, its sample kernels and the commit of a staged state store.
// Every call is made once per pass or kernel, never per sample, and none
// changes the scene but the commit.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/process/process_backend.h"
#include "common/requests/leaf_rrt_request.h"
#include "common/results/turbid_leaf_rrt_result.h"
#include "common/turbid/turbid_domain_storage.h"
#include "common/turbid/turbid_staged_device_state.h"
#include "common/turbid/turbid_state_storage.h"

namespace tarn::backend {

struct TurbidEnergyBalanceCoupling;
struct TurbidStaticPhysiologyAssembly;
struct TurbidRadiationOwnerTransport;
struct TurbidRadiationTrace;
struct OwnedTurbidRadiationRequest;

// The two element kernels of the turbid energy balance: a coupling pass that
// solves every sample for its next temperatures, and the closing pass that
// evaluates the final ones.
enum class TurbidCouplingKernel { kSolve, kClose };

// What a solving pass found over all samples: every sample converged, and
// the largest damped temperature change (a NaN change counts as none).
struct TurbidCouplingOutcome {
    bool settled = false;
    float largest_change = 0.0f;
};

// The passes of one energy balance over the coupling's per-sample arrays,
// wherever the backend keeps them between passes.
class TurbidCouplingPasses {
public:
    virtual ~TurbidCouplingPasses() = default;
    // Each owner's instance emits its samples' longwave; the transport then
    // gives each sample's absorbed longwave.
    virtual void radiation_step() = 0;
    virtual TurbidCouplingOutcome solve() = 0;
    virtual void close() = 0;
    // The per-sample arrays back in the coupling, once after the last pass.
    virtual void finish() = 0;
};

class TurbidProcessBackend : public ProcessBackend {
public:

    // Opens the messages that refuse the scene ("Embree").
    virtual const char* backend_name() const = 0;
    virtual bool is_built() const = 0;
    virtual std::size_t optical_turbid_media() const = 0;  // entries of the scene's table
    virtual std::size_t instance_count() const = 0;
    virtual const TurbidDomainStorage& turbid_domains() const = 0;
    virtual const TurbidStateStorage& turbid_states() const = 0;
    // What a process needs of the scene beyond the shared checks, refused
    // before its request is read (`process`: "Turbid radiation"); nothing
    // by default.
    virtual void check_process_scene(const char* process) const { (void)process; }

    // One leaf radiative transfer pass; the driver ran the contract.
    virtual TurbidLeafRRTResult trace_leaf_rrt(const requests::LeafRRTRequest& request) const = 0;
    // The radiation state of the resident's samples under the owners'
    // transport, the request checked. By default trace_leaf_rrt over the
    // transport spread over the samples, assembled on the host; a backend
    // that keeps the samples where it traces them forms it there.
    virtual TurbidRadiationTrace trace_turbid_radiation(const TurbidDomainStorage::Resident& resident,
                                                        const OwnedTurbidRadiationRequest& request,
                                                        TurbidRadiationOwnerTransport owners) const;
    // assemble_turbid_static_physiology_sample over every sample of `assembly`.
    virtual void run_static_physiology_kernel(TurbidStaticPhysiologyAssembly& assembly) const = 0;
    // `kernel` over every sample of `coupling`, for the default passes over
    // its host arrays. A backend that runs the passes on its device
    // (coupling_passes) has no use for it: by default a std::logic_error.
    virtual void run_coupling_kernel(TurbidEnergyBalanceCoupling& coupling, TurbidCouplingKernel kernel) const;
    // The passes over `coupling`, prepared and started: by default over its
    // host arrays, each pass through trace_leaf_rrt and run_coupling_kernel;
    // a backend that keeps the samples on its device runs them there.
    virtual std::unique_ptr<TurbidCouplingPasses> coupling_passes(TurbidEnergyBalanceCoupling& coupling) const;

    // Makes `states` the scene's store and counts the download; a refusal
    // leaves the scene as it was.
    virtual void commit_turbid_states(TurbidStateStorage&& states) = 0;
    // The same with the buffers the stage computed the new state into on the
    // device, if any (taken: released by a refusal). A backend that makes
    // none commits the store alone.
    virtual void commit_staged_turbid_states(TurbidStateStorage&& states, TurbidStagedDeviceState&& device) {
        TurbidStagedDeviceState dropped = std::move(device);
        commit_turbid_states(std::move(states));
    }

protected:
    ~TurbidProcessBackend() = default;
};

}  // namespace tarn::backend
