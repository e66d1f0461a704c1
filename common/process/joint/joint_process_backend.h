#pragma once
// What the joint thermo-physiology driver asks of a backend besides what
// the turbid processes do: the scene's primitives, the one-shot validation
// fault a test armed, and the commit of a staged joint result.

#include <cstdint>
#include <vector>

#include "common/geometry/primitive_geometry.h"
#include "common/process/joint/joint_thermo_physiology_staging.h"
#include "common/process/joint/staged_joint_thermo_physiology.h"
#include "common/turbid/processes/turbid_process_backend.h"

namespace tarn::backend {

class JointProcessBackend : public TurbidProcessBackend {
public:
    // Opens the messages that refuse a joint run on this backend's scene, as
    // its users know the process ("Embree joint thermo-physiology").
    virtual const char* joint_process_label() const = 0;
    // Opens the refusal of a turbid domain without a current radiation
    // state, in this backend's words.
    virtual const char* joint_turbid_state_label() const { return "joint Turbid state"; }
    virtual int32_t primitive_count() const = 0;
    virtual std::vector<PrimitiveGeometry> primitive_geometry() const = 0;
    virtual std::vector<float> primitive_areas() const = 0;
    // The staging's coupling loop: empty for the host's passes over the
    // backend's leaf radiative transfer.
    virtual JointCouplingSolve joint_coupling_solve() const { return {}; }
    // Refuses a request the backend cannot serve, after the scene checks and
    // before any work; the host's passes serve every valid request.
    virtual void admit_joint_request(const OwnedJointThermoPhysiologyRequest&) const {}

    // The armed validation fault (0 for none, else the fault + 1), disarmed.
    virtual uint8_t take_joint_validation_fault() = 0;
    // Installs `staged` whole; a refusal leaves the scene as it was.
    virtual void commit_joint_thermo_physiology(StagedJointThermoPhysiology&& staged) = 0;

protected:
    ~JointProcessBackend() = default;
};

}  // namespace tarn::backend
