#pragma once
// What the turbid process drivers ask of a backend besides the field-program
// contract every process runs: a few reads of its scene, its leaf radiative
// transfer pass, its sample kernels and the commit of a staged state store.
// Every call is made once per pass or kernel, never per sample, and none
// changes the scene but the commit.

#include <cstddef>
#include <cstdint>

#include "common/process/process_backend.h"
#include "common/requests/leaf_rrt_request.h"
#include "common/results/turbid_leaf_rrt_result.h"
#include "common/turbid/turbid_domain_storage.h"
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

class TurbidProcessBackend : public ProcessBackend {
public:

    // Opens the messages that refuse the scene ("Embree").
    virtual const char* backend_name() const = 0;
    virtual bool is_built() const = 0;
    virtual std::size_t optical_turbid_media() const = 0;  // entries of the scene's table
    virtual std::size_t instance_count() const = 0;
    virtual const TurbidDomainStorage& turbid_domains() const = 0;
    virtual const TurbidStateStorage& turbid_states() const = 0;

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
    // `kernel` over every sample of `coupling`.
    virtual void run_coupling_kernel(TurbidEnergyBalanceCoupling& coupling, TurbidCouplingKernel kernel) const = 0;

    // Makes `states` the scene's store and counts the download; a refusal
    // leaves the scene as it was.
    virtual void commit_turbid_states(TurbidStateStorage&& states) = 0;

protected:
    ~TurbidProcessBackend() = default;
};

}  // namespace tarn::backend
