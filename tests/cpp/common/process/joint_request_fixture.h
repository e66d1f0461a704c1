/*
 * Turns a list of element descriptors into a complete request in which row i of every column
 * belongs to element i. joint_request sizes the columns from the list, fills in the defaults, then
 * computes the fingerprint and sets up the element view. joint_turbid_request starts from the mesh
 * request and appends rows, so it has to repeat those last two steps. Code that adds an element
 * must extend every column by one entry.
 */
#pragma once
// Joint thermo-physiology requests built from element records, every other
// value an ordinary daytime default, signed with their own fingerprint.

#include <utility>
#include <vector>

#include "common/process/joint_thermo_physiology_request.h"

namespace tarn::test {

using physiology::JointElementDescriptor;

// A leaf names model row 0, where the other two kinds pass kJointNoModelRow; the closing true
// marks it as solved.
inline JointElementDescriptor joint_leaf(uint64_t id, uint32_t primitive) {
    return {id, physiology::kJointMeshPrimitive, physiology::kJointFarquharMode, primitive, 0, 1.0f, true};
}

// The representation decides what index counts: a primitive for a mesh element, an owner for a
// turbid one.
inline JointElementDescriptor joint_surface(uint64_t id, uint8_t representation, uint32_t index) {
    return {id, representation, 1, index, physiology::kJointNoModelRow, 1.0f, true};
}

// The mode and the closing false set this apart from joint_surface: a sweep leaves its
// temperatures as they were.
inline JointElementDescriptor joint_prescribed(uint64_t id, uint8_t representation, uint32_t index) {
    return {id, representation, physiology::kJointPrescribedMode, index, physiology::kJointNoModelRow, 1.0f, false};
}

inline backend::OwnedJointThermoPhysiologyRequest joint_request(std::vector<JointElementDescriptor> elements) {
    backend::OwnedJointThermoPhysiologyRequest r;
    // Read before the move below, which takes the elements out of the argument.
    const std::size_t n = elements.size();
    r.element_table = std::move(elements);
    r.domain_ids.assign(n, 0);
    r.owner_ids.assign(n, 0);
    // Mesh elements have no transport medium or instance, which -1 stands for; the turbid rows
    // push real indices from 0.
    r.transport_medium_ids.assign(n, -1);
    r.transport_instance_ids.assign(n, -1);
    // The means agree with their branches at the sunlit fraction of 0.6: shortwave 0.6 * 450 + 0.4
    // * 45 = 288, apar 0.6 * 1100 + 0.4 * 150 = 720. Change one of these values and its partners
    // have to follow.
    const std::pair<std::vector<float> backend::JointThermoPhysiologyRequestFields::*, float> defaults[] = {
        {&backend::JointThermoPhysiologyRequestFields::initial_temperature, 295.0f},
        {&backend::JointThermoPhysiologyRequestFields::initial_temperature_sunlit, 297.0f},
        {&backend::JointThermoPhysiologyRequestFields::initial_temperature_shaded, 293.0f},
        {&backend::JointThermoPhysiologyRequestFields::sunlit_fraction, 0.6f},
        {&backend::JointThermoPhysiologyRequestFields::emissivity, 0.97f},
        {&backend::JointThermoPhysiologyRequestFields::sidedness, 1.0f},
        {&backend::JointThermoPhysiologyRequestFields::sensible_derivative, 10.0f},
        {&backend::JointThermoPhysiologyRequestFields::latent_coefficient, 0.01f},
        {&backend::JointThermoPhysiologyRequestFields::absorbed_shortwave, 288.0f},
        {&backend::JointThermoPhysiologyRequestFields::absorbed_shortwave_sunlit, 450.0f},
        {&backend::JointThermoPhysiologyRequestFields::absorbed_shortwave_shaded, 45.0f},
        {&backend::JointThermoPhysiologyRequestFields::apar, 720.0f},
        {&backend::JointThermoPhysiologyRequestFields::apar_sunlit, 1100.0f},
        {&backend::JointThermoPhysiologyRequestFields::apar_shaded, 150.0f},
        {&backend::JointThermoPhysiologyRequestFields::leaf_width, 0.05f},
        {&backend::JointThermoPhysiologyRequestFields::stomata_sides, 1.0f},
        {&backend::JointThermoPhysiologyRequestFields::vcmax25, 60.0f},
        {&backend::JointThermoPhysiologyRequestFields::jmax25, 120.0f},
        {&backend::JointThermoPhysiologyRequestFields::rd25, 1.2f},
        {&backend::JointThermoPhysiologyRequestFields::ball_berry_slope, 9.0f},
        {&backend::JointThermoPhysiologyRequestFields::ball_berry_intercept, 0.01f},
        {&backend::JointThermoPhysiologyRequestFields::quantum_yield, 0.03f},
    };
    // Zeros go in first so that arrays without a default also get n entries; in the other order
    // they would wipe the defaults.
    for (const backend::JointFloatArray& a : backend::kJointFloatArrays) (r.*a.member).assign(n, 0.0f);
    for (const auto& [member, value] : defaults) (r.*member).assign(n, value);
    r.formulation.assign(n, 1);
    r.max_iterations = 20;
    r.convergence_tolerance = 0.05f;
    r.energy_tolerance = 1.0f;
    r.physiology_tolerance = 0.01f;
    r.damping = 1.0f;
    r.air_temperature = 295.0f;
    r.relative_humidity = 0.6f;
    r.wind_speed = 1.5f;
    r.rays_per_element = 4;
    r.max_depth = 3;
    // Computed from the request itself, so it comes after the environment values are set.
    r.environment_fingerprint = backend::joint_environment_fingerprint(r);
    r.view_owned_elements();
    return r;
}

// A Farquhar leaf on primitive 0 and a solved surface on primitive 1.
inline backend::OwnedJointThermoPhysiologyRequest joint_mesh_request() {
    return joint_request({joint_leaf(1, 0), joint_surface(2, physiology::kJointMeshPrimitive, 1)});
}

// The mesh request with owner o of the two-owner domain `domain` on
// instance o and transport medium 0.
inline backend::OwnedJointThermoPhysiologyRequest joint_turbid_request(uint64_t domain) {
    // Rows 0 and 1 are the mesh elements; the loop adds rows 2 and 3 with ids 20 and 21.
    backend::OwnedJointThermoPhysiologyRequest r = joint_mesh_request();
    for (uint32_t o = 0; o < 2; ++o) {
        r.element_table.push_back(joint_surface(20 + o, physiology::kJointTurbidOwner, o));
        // Each float column repeats row 1, the solved surface, so an owner starts with that
        // surface's values.
        for (const backend::JointFloatArray& a : backend::kJointFloatArrays)
            (r.*a.member).push_back((r.*a.member)[1]);
        r.formulation.push_back(1);
        r.domain_ids.push_back(domain);
        r.owner_ids.push_back(0);
        r.transport_medium_ids.push_back(0);
        r.transport_instance_ids.push_back(static_cast<int32_t>(o));
    }
    // Row 3 is the second owner, id 21; the other rows keep 0.6.
    r.sunlit_fraction[3] = 0.25f;
    // The pushes above may have moved the element table, so the view is taken again.
    r.view_owned_elements();
    r.environment_fingerprint = backend::joint_environment_fingerprint(r);
    return r;
}

}  // namespace tarn::test
