#pragma once
// The radiation step of the joint thermo-physiology solve: from the current
// element temperatures, the thermal sources of the scene (a radiative
// temperature and an emissivity per primitive, sunlit and shaded temperatures,
// a sunlit fraction and an emissivity per turbid instance), published into the
// staged publication, and the longwave every element absorbs, from the leaf
// radiative transfer in thermal mode: one pass over all primitives, then one
// pass per turbid domain over its leaf-area samples. The scene is only read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/process/joint_thermo_physiology_request.h"
#include "common/process/joint_thermo_physiology_state.h"
#include "embree/integrators/thermal/turbid_leaf_rrt.h"
#include "embree/turbid/turbid_leaf_rrt_call.h"

namespace tarn::embree {

class EmbreeSceneManager;

struct JointRadiationContext {
    const EmbreeSceneManager& scene;
    const backend::OwnedJointThermoPhysiologyRequest& request;  // validated
    backend::JointThermoPhysiologyState& state;                 // sized for the request
    backend::JointThermalSourcePublication& publication;
    TurbidLeafRRTCall rrt = run_scene_leaf_rrt;  // tests put a recording one in its place
};

// Rewrites the state's primitive and instance sources and absorbed longwave
// and the publication. An element naming a primitive, instance, medium,
// domain or owner the scene does not hold is an invalid argument; the state
// and publication are then partly rewritten and must be discarded.
void stage_joint_radiation(const JointRadiationContext& context);

// The turbid domains of the owner elements, in the order their first element appears.
std::vector<uint64_t> joint_turbid_domains(const backend::OwnedJointThermoPhysiologyRequest& request);

// For each of a domain's `owners` resident owners, the element that carries
// it; an owner index out of range or taken twice, or an owner without
// element, is an invalid argument.
std::vector<std::size_t> joint_owner_elements(const backend::OwnedJointThermoPhysiologyRequest& request,
                                              uint64_t domain, std::size_t owners);

// The longwave radiance of every scene instance that carries a turbid owner
// element (the last one on an instance wins), 0 for all others, W m-2 sr-1.
std::vector<float> joint_turbid_thermal_emission(const backend::OwnedJointThermoPhysiologyRequest& request,
                                                 const backend::JointThermoPhysiologyState& state);

}  // namespace tarn::embree
