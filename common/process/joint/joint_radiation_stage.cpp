/*
 * Gives the elements of the joint solve the longwave they absorb at their current temperatures. A
 * stage first publishes those temperatures and emissivities as primitive and instance sources,
 * which the traces then read from the state. One trace from the primitive centroids serves mesh
 * and terrain elements, and one trace per turbid domain serves the owners through their leaf-area
 * samples. The integrator returns incident longwave per face, and the absorbed share is worked out
 * here with each element's emissivity. The request classes build the same kind of request together
 * with the arrays behind it.
 */
#include "common/process/joint/joint_radiation_stage.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>

#include "common/process/joint/joint_element_branch.h"
#include "common/scene/table_entry.h"
#include "common/turbid/processes/thermal_leaf_transport_request.h"
#include "common/validation/emitting_temperatures.h"

namespace tarn::backend {
namespace {

using physiology::kJointMeshPrimitive;
using physiology::kJointTerrain;
using physiology::kJointTurbidOwner;

// The defaults apply to primitives and instances that no element of the request describes.
constexpr float kDefaultPrimitiveEmissivity = 0.96f;
constexpr float kDefaultInstanceEmissivity = 0.98f;
// Marks an owner that has no element yet; it is the largest size_t, so it cannot be mistaken for
// an element index.
constexpr std::size_t kUnmapped = static_cast<std::size_t>(-1);

// Bad request indices surface as std::invalid_argument, whereas a trace result of the wrong length
// is a std::runtime_error.
[[noreturn]] void refuse(const char* message) { throw std::invalid_argument(message); }

// The mixture is taken over fourth powers so that one temperature emits what both branches emit
// together. Half sunlit at 310 K and half shaded at 300 K gives about 305.12 K, not 305 K.
float radiative_temperature(const JointThermoPhysiologyState& s, std::size_t i) {
    return joint_radiative_temperature(s.sunlit_fraction[i], s.temperature_sunlit[i], s.temperature_shaded[i]);
}

std::size_t checked_instance(const OwnedJointThermoPhysiologyRequest& r, std::size_t i, std::size_t instances) {
    const int32_t k = r.transport_instance_ids[i];
    if (!table_has_entry(k, instances))
        refuse("joint Turbid transport instance is outside the scene");
    return static_cast<std::size_t>(k);
}

// Every primitive at the air temperature with the default emissivity, except
// those of mesh elements and, written last, the terrain primitives, which
// carry the first terrain element's source.
void primitive_sources(const JointRadiationStage& c, std::size_t primitives) {
    const OwnedJointThermoPhysiologyRequest& r = c.request;
    JointThermoPhysiologyState& s = c.state;
    // Both arrays are refilled at every stage, so no source of an earlier stage survives.
    s.primitive_temperature.assign(primitives, r.air_temperature);
    s.primitive_emissivity.assign(primitives, kDefaultPrimitiveEmissivity);
    // element_count stands for no terrain element found.
    std::size_t terrain = r.element_count;
    for (std::size_t i = 0; i < r.element_count; ++i) {
        const uint8_t code = r.elements[i].representation_code;
        // Must come before the mesh test below, which skips every terrain element.
        if (code == kJointTerrain && terrain == r.element_count) terrain = i;
        if (code != kJointMeshPrimitive) continue;
        const uint32_t p = r.elements[i].local_index;
        if (!table_has_entry(p, primitives)) refuse("joint Mesh primitive index is outside the scene");
        // If two mesh elements name the same primitive, the later one sets its source.
        s.primitive_temperature[p] = radiative_temperature(s, i);
        s.primitive_emissivity[p] = r.emissivity[i];
    }
    // Without a terrain element the listed terrain primitives are neither checked nor changed.
    if (terrain == r.element_count) return;
    for (uint32_t q : r.terrain_primitive_indices) {
        if (!table_has_entry(q, primitives)) refuse("joint terrain primitive index is outside the scene");
        s.primitive_temperature[q] = radiative_temperature(s, terrain);
        s.primitive_emissivity[q] = r.emissivity[terrain];
    }
}

// The instance sources of the turbid owner elements (the last one on an
// instance wins), published with the primitive sources.
void instance_sources(const JointRadiationStage& c, std::size_t instances) {
    const OwnedJointThermoPhysiologyRequest& r = c.request;
    JointThermoPhysiologyState& s = c.state;
    s.instance_temperature.assign(instances, r.air_temperature);
    s.instance_emissivity.assign(instances, kDefaultInstanceEmissivity);
    // An instance without an owner element has both branches at the air temperature, so its
    // fraction of 1 does not alter what it stands for.
    std::vector<float> sunlit(instances, r.air_temperature), shaded(instances, r.air_temperature),
        fraction(instances, 1.0f);
    for (std::size_t i = 0; i < r.element_count; ++i) {
        if (r.elements[i].representation_code != kJointTurbidOwner) continue;
        const std::size_t k = checked_instance(r, i, instances);
        // The state keeps the element's mixed temperature, while the publication gets both branch
        // temperatures and the fraction, from which a fourth-power mixture can still be formed.
        s.instance_temperature[k] = s.temperature[i];
        sunlit[k] = s.temperature_sunlit[i];
        shaded[k] = s.temperature_shaded[i];
        fraction[k] = s.sunlit_fraction[i];
        s.instance_emissivity[k] = r.emissivity[i];
    }
    // The publication is written only after the loop, so a refused instance id leaves it
    // unchanged. The state's arrays are copied rather than moved because the traces of this stage
    // still read them; the local ones are no longer needed.
    JointThermalSourcePublication& p = c.publication;
    p.primitive_temperature = s.primitive_temperature;
    p.primitive_emissivity = s.primitive_emissivity;
    p.instance_temperature_sunlit = std::move(sunlit);
    p.instance_temperature_shaded = std::move(shaded);
    p.instance_sunlit_fraction = std::move(fraction);
    p.instance_emissivity = s.instance_emissivity;
}

// Leaf reflectance (both faces 1 - emissivity) of the media of the turbid
// owner elements that `takes` selects; no transmittance.
struct MediumTables {
    std::vector<float> reflectance, back_reflectance, transmittance;
};

// A medium that no selected element uses keeps a reflectance of 0, and among several elements on
// one medium the last one sets it. An emissivity of 0.96 gives 0.04 on both faces; with no
// transmittance, the remaining 0.96 is what the leaf absorbs.
template <class Takes>
MediumTables medium_tables(const OwnedJointThermoPhysiologyRequest& r, std::size_t media, Takes&& takes) {
    MediumTables t{std::vector<float>(media, 0.0f), std::vector<float>(media, 0.0f), std::vector<float>(media, 0.0f)};
    for (std::size_t i = 0; i < r.element_count; ++i) {
        if (r.elements[i].representation_code != kJointTurbidOwner || !takes(i)) continue;
        const int32_t m = r.transport_medium_ids[i];
        if (!table_has_entry(m, media)) refuse("joint Turbid medium is outside the optical table");
        t.reflectance[static_cast<std::size_t>(m)] = 1.0f - r.emissivity[i];
        t.back_reflectance[static_cast<std::size_t>(m)] = 1.0f - r.emissivity[i];
    }
    return t;
}

// Leaf-area samples and the media they stand in, as the integrator takes them.
struct RrtSamples {
    std::vector<float> positions, normals;
    std::vector<int32_t> medium_ids, instance_ids;
    // Sample i owns the active entries from active_offsets[i] up to active_offsets[i + 1], so the
    // offsets start with 0 and hold one entry more than there are samples.
    std::vector<int32_t> active_offsets{0}, active_media, active_instances;

    void add(const float position[3], const float normal[3], int32_t medium, int32_t instance) {
        positions.insert(positions.end(), position, position + 3);
        normals.insert(normals.end(), normal, normal + 3);
        medium_ids.push_back(medium);
        instance_ids.push_back(instance);
        // A negative medium means that the sample stands in none: it adds no active entry and its
        // offset repeats. Samples with media 2, -1 and 2 give the offsets 0, 1, 1, 2.
        if (medium >= 0) {
            active_media.push_back(medium);
            active_instances.push_back(instance);
        }
        active_offsets.push_back(static_cast<int32_t>(active_media.size()));
    }
    std::size_t count() const { return medium_ids.size(); }
};

// The request of one thermal-mode pass: one band of sky longwave, no sun.
// The integrator returns the incident longwave of each face; the caller
// applies emissivity.
requests::LeafRRTRequest longwave_request(const OwnedJointThermoPhysiologyRequest& r, const RrtSamples& samples,
                                          const MediumTables& tables, const std::vector<float>& instance_radiance,
                                          const std::vector<float>& instance_emissivity) {
    // The primitive sources are not part of this request; trace_longwave adds them just before the
    // trace.
    return thermal_leaf_transport_request(
        {samples.positions, samples.normals, samples.medium_ids, samples.instance_ids, samples.active_offsets,
         samples.active_media, samples.active_instances, tables.reflectance, tables.back_reflectance,
         tables.transmittance, instance_radiance, instance_emissivity},
        r.rays_per_element, r.max_depth, r.sky_lw_radiance);
}

// The pass traced with the state's primitive sources.
JointIncidentLongwave trace_longwave(const JointRadiationStage& c, requests::LeafRRTRequest q, std::size_t samples) {
    // q is a copy, so the caller's request keeps its own source fields. The pointers set here lead
    // into the state's arrays, which must not be resized until the trace has returned.
    const JointThermoPhysiologyState& s = c.state;
    q.primitive_temperatures = s.primitive_temperature.data();
    q.primitive_emissivities = s.primitive_emissivity.data();
    q.n_primitive_values = static_cast<int32_t>(s.primitive_temperature.size());
    JointIncidentLongwave incident = c.scene.trace_leaf_longwave(q);
    // The callers index both faces by sample without further checks, so a result of another length
    // has to stop here.
    if (incident.top.size() != samples || incident.bottom.size() != samples)
        throw std::runtime_error("native leaf RRT result length does not match samples");
    return incident;
}

// Adds one sample per primitive in the scene's order, so result p of the trace belongs to
// primitive p, which mesh_pass relies on. The samples stand in no medium and on no instance.
RrtSamples centroid_samples(const JointRadiationScene& scene) {
    RrtSamples samples;
    for (const PrimitiveGeometry& g : scene.primitive_geometry()) {
        float centroid[3];
        for (int a = 0; a < 3; ++a) centroid[a] = (g.vertices[0][a] + g.vertices[1][a] + g.vertices[2][a]) / 3.0f;
        samples.add(centroid, g.normal, -1, -1);
    }
    return samples;
}

// Sets the absorbed longwave of mesh and terrain elements from one trace; turbid owners are left
// to turbid_pass.
void mesh_pass(const JointRadiationStage& c, const std::vector<float>& instance_radiance) {
    const OwnedJointThermoPhysiologyRequest& r = c.request;
    JointThermoPhysiologyState& s = c.state;
    const JointMeshLongwaveRequest pass(c.scene, r, instance_radiance, s.instance_emissivity);
    const JointIncidentLongwave lw =
        trace_longwave(c, pass.request(), static_cast<std::size_t>(pass.request().n_leaf_samples()));

    std::vector<float> areas;
    for (std::size_t i = 0; i < r.element_count; ++i) {
        const physiology::JointElementDescriptor& e = r.elements[i];
        if (e.representation_code == kJointMeshPrimitive) {
            // primitive_sources has already refused an index outside the scene while publishing,
            // so p is not checked again.
            const uint32_t p = e.local_index;
            // With emissivity 0.95 and 400 above and 300 below, a two-sided element absorbs 665
            // and a one-sided one 380.
            s.absorbed_longwave[i] =
                static_cast<float>(joint_surface_absorbed(r.emissivity[i], r.sidedness[i], lw.top[p], lw.bottom[p]));
        } else if (e.representation_code == kJointTerrain) {
            // The areas are fetched at the first terrain element and reused for later ones; a
            // request without terrain never asks for them.
            if (areas.empty()) areas = c.scene.primitive_areas();
            // Every terrain element gets a mean over the whole list of terrain primitives. Areas
            // of 1 and 3 that absorb 400 and 300 give (400 + 900) / 4 = 325.
            s.absorbed_longwave[i] =
                joint_terrain_absorbed(r.emissivity[i], r.sidedness[i], r.terrain_primitive_indices,
                                       r.terrain_primitive_indices.size(), areas, lw.top, lw.bottom);
        }
    }
}

// Sets the absorbed longwave of one domain's owner elements from a trace over all of its leaf-area
// samples.
void turbid_pass(const JointRadiationStage& c, uint64_t domain, const std::vector<float>& instance_radiance) {
    const OwnedJointThermoPhysiologyRequest& r = c.request;
    const turbid::TurbidLeafAreaSampleSet& set = c.scene.turbid_domains.resident(domain).accepted;
    const std::size_t owners = set.owners.size();
    const auto in_domain = [&](std::size_t i) { return r.domain_ids[i] == domain; };
    // Refuses a domain whose owners are not each matched by exactly one element, so the lookups
    // below never meet kUnmapped.
    const std::vector<std::size_t> element_of = joint_owner_elements(r, domain, owners);

    RrtSamples samples;
    // Samples are appended owner by owner, each with the medium and instance of the owner's
    // element. The loop that reads the results has to walk the owners in the same order.
    for (std::size_t o = 0; o < owners; ++o) {
        const std::size_t e = element_of[o];
        for (uint64_t k = set.owner_offsets[o]; k < set.owner_offsets[o + 1]; ++k) {
            const turbid::TurbidLeafAreaSample& sample = set.samples[k];
            samples.add(sample.position.data(), sample.normal.data(), r.transport_medium_ids[e],
                        r.transport_instance_ids[e]);
        }
    }
    // Only this domain's elements set reflectances, unlike the mesh trace, which takes the media
    // of all turbid owners.
    const MediumTables tables = medium_tables(r, c.scene.n_optical_media, in_domain);
    const JointIncidentLongwave lw = trace_longwave(
        c, longwave_request(r, samples, tables, instance_radiance, c.state.instance_emissivity), samples.count());

    const auto weight = [&set](uint64_t k) { return set.samples[k].weight; };
    // s counts trace results while the owner offsets count samples of the set, so the weights are
    // read by the one and the faces by the other. Owner offsets 0, 3, 5 give the first owner
    // results 0 to 2 and the second 3 and 4.
    std::size_t s = 0;
    for (std::size_t o = 0; o < owners; ++o) {
        const std::size_t e = element_of[o];
        const uint64_t begin = set.owner_offsets[o], end = set.owner_offsets[o + 1];
        c.state.absorbed_longwave[e] = joint_owner_absorbed(r.emissivity[e], begin, end, s, weight, lw.top, lw.bottom);
        s += end - begin;
    }
}

}  // namespace

// Owns the arrays the request is built from, so they last as long as the request object does.
struct JointMeshLongwaveRequest::Storage {
    RrtSamples samples;
    MediumTables tables;
    std::vector<float> instance_radiance, instance_emissivity;
};

// The storage is filled before the request is built, because the request is made from the stored
// arrays and not from the arguments, which have been moved away by then.
JointMeshLongwaveRequest::JointMeshLongwaveRequest(const JointRadiationScene& scene,
                                                   const OwnedJointThermoPhysiologyRequest& request,
                                                   std::vector<float> instance_radiance,
                                                   std::vector<float> instance_emissivity)
    : storage_(new Storage{centroid_samples(scene),
                           medium_tables(request, scene.n_optical_media, [](std::size_t) { return true; }),
                           std::move(instance_radiance), std::move(instance_emissivity)}),
      request_(longwave_request(request, storage_->samples, storage_->tables, storage_->instance_radiance,
                                storage_->instance_emissivity)) {}

// Defaulted here, where Storage is a complete type.
JointMeshLongwaveRequest::~JointMeshLongwaveRequest() = default;

struct JointDomainLongwaveRequest::Storage {
    RrtSamples samples;  // none: the backend reads its resident ones
    MediumTables tables;
    std::vector<float> no_instance_values;  // the backend supplies the instance sources
};

// Builds the request for a backend that holds the domain's samples itself. The request carries no
// samples and no instance values; owners_ describes instead, owner by owner, which element, medium
// and instance its samples belong to.
JointDomainLongwaveRequest::JointDomainLongwaveRequest(const JointRadiationScene& scene,
                                                       const OwnedJointThermoPhysiologyRequest& r, uint64_t domain)
    : storage_(new Storage{{}, medium_tables(r, scene.n_optical_media, [&](std::size_t i) {
                               return r.domain_ids[i] == domain;
                           }), {}}) {
    const turbid::TurbidLeafAreaSampleSet& set = scene.turbid_domains.resident(domain).accepted;
    const std::vector<std::size_t> element_of = joint_owner_elements(r, domain, set.owners.size());
    Owners& o = owners_;
    // Both offset lists start with 0 and grow by one entry per owner. Active offsets count owners
    // that have a medium, expanded offsets count the samples of those owners. Two such owners with
    // 3 and 2 samples give 0, 1, 2 and 0, 3, 5.
    o.active_offsets.push_back(0);
    o.expanded_offsets.push_back(0);
    // Kept in 64 bits so that the sum can be compared with INT32_MAX before it is narrowed to the
    // 32-bit offsets.
    uint64_t expanded = 0;
    for (std::size_t k = 0; k < element_of.size(); ++k) {
        const std::size_t e = element_of[k];
        const int32_t medium = r.transport_medium_ids[e];
        const auto instance = static_cast<int32_t>(checked_instance(r, e, scene.n_instances));
        o.elements.push_back(static_cast<uint32_t>(e));
        o.medium_ids.push_back(medium);
        o.instance_ids.push_back(instance);
        if (medium >= 0) {
            o.active_medium_ids.push_back(medium);
            o.active_instance_ids.push_back(instance);
            expanded += set.owner_offsets[k + 1] - set.owner_offsets[k];
        }
        if (expanded > static_cast<uint64_t>(INT32_MAX))
            throw std::overflow_error("joint Turbid active-medium index overflow");
        o.active_offsets.push_back(static_cast<int32_t>(o.active_medium_ids.size()));
        o.expanded_offsets.push_back(static_cast<int32_t>(expanded));
    }
    request_ = longwave_request(r, storage_->samples, storage_->tables, storage_->no_instance_values,
                                storage_->no_instance_values);
}

JointDomainLongwaveRequest::~JointDomainLongwaveRequest() = default;

// Lists each domain once, in the order in which the elements first name it: the ids 7, 3, 7 give
// 7, 3. stage_joint_radiation traces the domains in this order.
std::vector<uint64_t> joint_turbid_domains(const OwnedJointThermoPhysiologyRequest& r) {
    std::vector<uint64_t> domains;
    std::unordered_set<uint64_t> seen;
    for (std::size_t i = 0; i < r.element_count; ++i)
        if (r.elements[i].representation_code == kJointTurbidOwner && seen.insert(r.domain_ids[i]).second)
            domains.push_back(r.domain_ids[i]);
    return domains;
}

// Returns 0 when the request has no turbid owner element; more than one domain is a
// std::runtime_error that opens with the label.
uint64_t joint_single_turbid_domain(const OwnedJointThermoPhysiologyRequest& r, const char* label) {
    const std::vector<uint64_t> domains = joint_turbid_domains(r);
    if (domains.size() > 1)
        throw std::runtime_error(std::string(label) +
                                 " currently requires one resident Turbid domain. No fallback was performed.");
    return domains.empty() ? 0 : domains[0];
}

// Inverts the elements' local_index into a table from owner to element. An index out of range, an
// owner named twice and an owner left out are all refused, so a returned table pairs the domain's
// elements and owners one to one.
std::vector<std::size_t> joint_owner_elements(const OwnedJointThermoPhysiologyRequest& r, uint64_t domain,
                                              std::size_t owners) {
    std::vector<std::size_t> element_of(owners, kUnmapped);
    for (std::size_t j = 0; j < r.element_count; ++j) {
        if (r.elements[j].representation_code != kJointTurbidOwner || r.domain_ids[j] != domain) continue;
        const uint32_t o = r.elements[j].local_index;
        // The range test has to come first, since the second operand reads element_of at that
        // index.
        if (!table_has_entry(o, owners) || element_of[o] != kUnmapped)
            refuse("joint Turbid owner index is invalid or duplicated");
        element_of[o] = j;
    }
    for (std::size_t e : element_of)
        if (e == kUnmapped) refuse("joint request does not cover every resident Turbid owner");
    return element_of;
}

// Takes its length and emissivities from the state's instance arrays, so the sources must be
// published first. Instances without an owner element stay at 0 and emit nothing here, although
// their published temperature is that of the air. With emissivity 0.98 and both branches at 300 K
// the radiance is about 143 W m-2 sr-1.
std::vector<float> joint_turbid_thermal_emission(const OwnedJointThermoPhysiologyRequest& request,
                                                 const JointThermoPhysiologyState& state) {
    std::vector<float> radiance(state.instance_temperature.size(), 0.0f);
    for (std::size_t i = 0; i < request.element_count; ++i) {
        if (request.elements[i].representation_code != kJointTurbidOwner) continue;
        const std::size_t k = checked_instance(request, i, radiance.size());
        radiance[k] = joint_instance_radiance(state.sunlit_fraction[i], state.temperature_sunlit[i],
                                              state.temperature_shaded[i], state.instance_emissivity[k]);
    }
    return radiance;
}

// The order matters: instance_sources copies the primitive arrays into the publication, so
// primitive_sources must have filled them before.
void publish_joint_thermal_sources(const JointRadiationStage& context) {
    primitive_sources(context, context.scene.n_primitives);
    instance_sources(context, context.scene.n_instances);
}

// The air temperature is checked along with the starting branch temperatures because it becomes
// the source of whatever no element describes. A refusal names the list and, for a branch, the
// element.
void require_joint_emitting_temperatures(const OwnedJointThermoPhysiologyRequest& r) {
    validation::require_emitting_temperatures(&r.air_temperature, 1,
                                              [](std::size_t) { return std::string("joint air_temperature"); });
    for (const auto& [values, name] : {std::pair{&r.initial_temperature_sunlit, "initial_temperature_sunlit"},
                                       std::pair{&r.initial_temperature_shaded, "initial_temperature_shaded"}})
        validation::require_emitting_temperatures(values->data(), values->size(), [&](std::size_t i) {
            return "joint element " + std::to_string(i) + " " + name;
        });
}

// Publishing comes first because the emission and both kinds of trace read the source arrays it
// fills. The temperatures do not change during a stage, so one set of instance radiances serves
// all the traces.
void stage_joint_radiation(const JointRadiationStage& context) {
    publish_joint_thermal_sources(context);
    const std::vector<float> instance_radiance = joint_turbid_thermal_emission(context.request, context.state);
    mesh_pass(context, instance_radiance);
    for (uint64_t domain : joint_turbid_domains(context.request)) turbid_pass(context, domain, instance_radiance);
}

}  // namespace tarn::backend
