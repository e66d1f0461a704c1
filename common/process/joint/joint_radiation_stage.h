#pragma once
// The radiation step of the joint thermo-physiology solve: from the current
// element temperatures, the thermal sources of the scene (a radiative
// temperature and an emissivity per primitive, sunlit and shaded temperatures,
// a sunlit fraction and an emissivity per turbid instance), published into the
// staged publication, and the longwave every element absorbs, from the leaf
// radiative transfer in thermal mode: one pass over all primitives, then one
// pass per turbid domain over its leaf-area samples. The scene is only read,
// through the few values and calls a backend provides.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/geometry/primitive_geometry.h"
#include "common/process/joint_thermo_physiology_request.h"
#include "common/process/joint_thermo_physiology_state.h"
#include "common/requests/leaf_rrt_request.h"
#include "common/turbid/turbid_domain_storage.h"

namespace tarn::backend {

// The longwave arriving on each face of every sample of one pass.
struct JointIncidentLongwave {
    std::vector<float> top, bottom;
};

// What the stage reads of the scene and the pass it runs; each call is made
// once per pass at the most.
struct JointRadiationScene {
    std::size_t n_primitives = 0;
    std::size_t n_instances = 0;
    std::size_t n_optical_media = 0;  // entries of the scene's optical turbid media table
    const TurbidDomainStorage& turbid_domains;
    std::function<std::vector<PrimitiveGeometry>()> primitive_geometry;
    std::function<std::vector<float>()> primitive_areas;
    // One leaf radiative transfer pass in thermal mode.
    std::function<JointIncidentLongwave(const requests::LeafRRTRequest&)> trace_leaf_longwave;
};

struct JointRadiationStage {
    const JointRadiationScene& scene;
    const OwnedJointThermoPhysiologyRequest& request;  // validated
    JointThermoPhysiologyState& state;                 // sized for the request
    JointThermalSourcePublication& publication;
};

// Rewrites the state's primitive and instance sources and the publication
// from the state's temperatures, tracing nothing; refuses as the stage does.
void publish_joint_thermal_sources(const JointRadiationStage& stage);

// Rewrites the state's primitive and instance sources and absorbed longwave
// and the publication. An element naming a primitive, instance, medium,
// domain or owner the scene does not hold is an invalid argument; the state
// and publication are then partly rewritten and must be discarded. A pass
// whose result length is not its sample count is a std::runtime_error.
void stage_joint_radiation(const JointRadiationStage& stage);

// The temperatures the stage emits from, checked before the process starts:
// the air's (every primitive and instance that no element covers) and each
// element's sunlit and shaded start temperatures (its primitives' radiative
// temperature, its turbid owner's leaves), none hotter than the hottest that
// emits (validation/emitting_temperatures.h). The solve keeps the
// temperatures it finds within [200, 350] K, so none that a later pass emits
// from is hotter than these.
void require_joint_emitting_temperatures(const OwnedJointThermoPhysiologyRequest& request);

// The mesh pass's leaf transport: one sample at each scene primitive's
// centroid, outside every medium, under the media tables of every turbid
// owner, with the given instance sources; the caller sets the primitive
// sources. The request points into this object, which therefore stays put.
class JointMeshLongwaveRequest {
public:
    JointMeshLongwaveRequest(const JointRadiationScene& scene, const OwnedJointThermoPhysiologyRequest& request,
                             std::vector<float> instance_radiance, std::vector<float> instance_emissivity);
    ~JointMeshLongwaveRequest();
    JointMeshLongwaveRequest(const JointMeshLongwaveRequest&) = delete;
    JointMeshLongwaveRequest& operator=(const JointMeshLongwaveRequest&) = delete;

    const requests::LeafRRTRequest& request() const noexcept { return request_; }

private:
    struct Storage;
    std::unique_ptr<Storage> storage_;
    requests::LeafRRTRequest request_;
};

// A turbid domain's pass for a backend that holds the domain's samples:
// per resident owner, its element's transport medium and instance and its
// active list (that medium alone, none outside every medium), spread over
// the owner's samples where they live; the request carries the domain's
// media tables and the sky longwave but no samples.
class JointDomainLongwaveRequest {
public:
    struct Owners {
        std::vector<int32_t> medium_ids, instance_ids;
        std::vector<int32_t> active_offsets, expanded_offsets;  // owners + 1, from 0
        std::vector<int32_t> active_medium_ids, active_instance_ids;
        std::vector<uint32_t> elements;  // the element carrying each owner
    };
    // Refuses as the host pass does (owners, media, instances).
    JointDomainLongwaveRequest(const JointRadiationScene& scene, const OwnedJointThermoPhysiologyRequest& request,
                               uint64_t domain);
    ~JointDomainLongwaveRequest();
    JointDomainLongwaveRequest(const JointDomainLongwaveRequest&) = delete;
    JointDomainLongwaveRequest& operator=(const JointDomainLongwaveRequest&) = delete;

    const requests::LeafRRTRequest& request() const noexcept { return request_; }
    const Owners& owners() const noexcept { return owners_; }

private:
    struct Storage;
    std::unique_ptr<Storage> storage_;
    Owners owners_;
    requests::LeafRRTRequest request_;
};

// The turbid domains of the owner elements, in the order their first element appears.
std::vector<uint64_t> joint_turbid_domains(const OwnedJointThermoPhysiologyRequest& request);

// The one turbid domain of the owner elements (0: none), for a device solve
// that reads one resident domain's samples: owners of a second domain are a
// std::runtime_error "<label> currently requires one resident Turbid domain.
// No fallback was performed."
uint64_t joint_single_turbid_domain(const OwnedJointThermoPhysiologyRequest& request, const char* label);

// For each of a domain's `owners` resident owners, the element that carries
// it; an owner index out of range or taken twice, or an owner without
// element, is an invalid argument.
std::vector<std::size_t> joint_owner_elements(const OwnedJointThermoPhysiologyRequest& request, uint64_t domain,
                                              std::size_t owners);

// The longwave radiance of every scene instance that carries a turbid owner
// element (the last one on an instance wins), 0 for all others, W m-2 sr-1.
std::vector<float> joint_turbid_thermal_emission(const OwnedJointThermoPhysiologyRequest& request,
                                                 const JointThermoPhysiologyState& state);

}  // namespace tarn::backend
