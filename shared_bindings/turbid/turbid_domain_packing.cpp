/*
 * Copies native turbid records field by field into new Python dictionaries. Each packer builds its
 * nested lists first and then attaches them to the outer dictionary. Python dictionaries keep
 * insertion order, so the order of the assignments is the order a caller sees when iterating.
 */
#include "shared_bindings/turbid/turbid_domain_packing.h"

#include <array>

namespace tarn::bindings {
namespace {

namespace py = pybind11;

// Makes a Python tuple of three floats, which a caller cannot change in place.
py::tuple xyz_tuple(const std::array<float, 3>& v) { return py::make_tuple(v[0], v[1], v[2]); }

}  // namespace

// Merges two sources into one flat dictionary: the revisions, budgets and counts come from the
// handle, the backend, executor and residency names from the identity. The "native" flag is the
// handle's own, although it sits among the identity's keys.
py::dict pack_turbid_domain_lifecycle(const backend::TurbidDomainHandle& h,
                                      const TurbidDomainLifecycleIdentity& identity) {
    py::dict d;
    d["domain_key"] = h.domain_key;
    d["domain_id"] = h.domain_id;
    d["domain_revision"] = h.domain_revision;
    d["geometry_revision"] = h.geometry_revision;
    d["transport_revision"] = h.transport_revision;
    d["property_revision"] = h.property_revision;
    d["illumination_revision"] = h.illumination_revision;
    d["microclimate_revision"] = h.microclimate_revision;
    d["sampling_revision"] = h.sampling_revision;
    d["requested_sample_budget"] = h.requested_sample_budget;
    d["resident_sample_budget"] = h.resident_sample_budget;
    d["owner_count"] = h.owner_count;
    d["sample_count"] = h.sample_count;
    d["build_count"] = h.build_count;
    d["extension_count"] = h.extension_count;
    d["resident_revision"] = h.resident_revision;
    d["backend"] = identity.backend;
    d["workflow"] = "_turbid_domain_lifecycle";
    d["executor"] = identity.executor;
    d["native"] = h.native;
    d["residency"] = identity.residency;
    return d;
}

// Produces one record per resident buffer, in report order, beside a single set of counters for
// the whole report. An empty report still yields "domains" as an empty list.
py::dict pack_turbid_residency(const backend::TurbidResidencyDiagnostics& report) {
    py::list domains;
    for (const backend::TurbidResidentBufferDiagnostics& r : report.domains) {
        py::dict record;
        record["domain_id"] = r.domain_id;
        record["resident_revision"] = r.resident_revision;
        record["buffer_generation_id"] = r.buffer_generation_id;
        domains.append(record);
    }
    const backend::TurbidResidencyCounters& c = report.counters;
    py::dict counters;
    counters["allocation_count"] = c.allocation_count;
    counters["upload_count"] = c.upload_count;
    counters["free_count"] = c.free_count;
    counters["generation_count"] = c.generation_count;
    counters["commit_count"] = c.commit_count;
    py::dict d;
    d["domains"] = domains;
    d["counters"] = counters;
    return d;
}

// Flattens the three relation lists in their stored order. Owners and parts become dictionaries,
// while an overlap becomes a plain pair of medium identifiers. Records refer to each other by
// identifier only, as a part does through "owner_id", so nothing is nested.
py::dict pack_turbid_scene_relations(const backend::TurbidSceneRelations& r) {
    py::list owners, parts, overlaps;
    for (const backend::TurbidSceneOwnerRelation& o : r.owners) {
        py::dict owner;
        owner["owner_id"] = o.owner_id;
        owner["instance_id"] = o.instance_id;
        owner["model_id"] = o.model_id;
        owner["medium_id"] = o.medium_id;
        owner["domain_key"] = o.domain_key;
        owners.append(owner);
    }
    for (const backend::TurbidScenePartRelation& p : r.parts) {
        py::dict part;
        part["part_id"] = p.part_id;
        part["owner_id"] = p.owner_id;
        part["medium_id"] = p.medium_id;
        // The native sentinel for a missing identifier becomes None, so Python code need not know
        // its numeric value. Wrapping none in py::object gives both branches of the conditional
        // one common type.
        part["alias_medium_id"] =
            p.alias_medium_id == turbid::kTurbidNoIdentifier ? py::object(py::none()) : py::int_(p.alias_medium_id);
        part["domain_key"] = p.domain_key;
        part["backend_instance_id"] = p.backend_instance_id;
        part["shift"] = xyz_tuple(p.shift);
        part["bounds_min"] = xyz_tuple(p.bounds_min);
        part["bounds_max"] = xyz_tuple(p.bounds_max);
        part["volume"] = p.volume;
        part["vertex_count"] = p.vertex_count;
        part["triangle_count"] = p.triangle_count;
        parts.append(part);
    }
    for (const backend::TurbidSceneOverlapRelation& o : r.overlaps) {
        // The pair keeps the stored order of first and second; it is not sorted here.
        overlaps.append(py::make_tuple(o.first_medium_id, o.second_medium_id));
    }
    py::dict d;
    d["relation_revision"] = r.relation_revision;
    d["owners"] = owners;
    d["parts"] = parts;
    d["overlaps"] = overlaps;
    return d;
}

}  // namespace tarn::bindings
