/*
 * Copies aggregation groups, per-sample values and residency diagnostics into new Python
 * containers. Groups and samples both key their fields by the native field name, so the host can
 * use the same key in either result. A group holds scalar moments per field, whereas the sample
 * result holds arrays that run parallel to the identifiers.
 */
#include "shared_bindings/turbid/turbid_state_packing.h"

#include "shared_bindings/array_conversion.h"

namespace tarn::bindings {

namespace py = pybind11;

// Writes into the caller's dictionary and leaves its other keys alone, so the moments can be
// combined with further entries. A key of the same name is overwritten.
void add_turbid_field_moments(py::dict& d, const backend::TurbidFieldMoments& m) {
    d["mean"] = py::float_(m.mean);
    d["sunlit_mean"] = py::float_(m.sunlit_mean);
    d["shaded_mean"] = py::float_(m.shaded_mean);
    d["second_moment"] = py::float_(m.second_moment);
    d["variance"] = py::float_(m.variance);
}

py::list pack_turbid_aggregation_groups(const std::vector<backend::TurbidAggregationGroup>& groups) {
    py::list list;
    for (const backend::TurbidAggregationGroup& g : groups) {
        // A fresh dictionary for each group, and below for each field. Python containers are held
        // by reference, so reusing one would make every entry show the last values written.
        py::dict fields;
        for (const auto& [field, moments] : g.fields) {
            py::dict m;
            add_turbid_field_moments(m, moments);
            // Insertion order follows g.fields. Should a field occur twice there, the later
            // moments would replace the earlier ones under the same key.
            fields[backend::turbid_state_field_name(field)] = m;
        }
        py::dict group;
        group["instance_id"] = py::int_(g.instance_id);
        group["model_id"] = py::int_(g.model_id);
        group["leaf_area"] = py::float_(g.leaf_area);
        group["support"] = py::int_(g.support);
        group["converged"] = py::int_(g.converged);
        group["p_sun"] = py::float_(g.p_sun);
        group["fields"] = fields;
        list.append(group);
    }
    return list;
}

// Position k means the same sample in every array, so `sample_ids` must be in the order in which
// the values were gathered. The lengths are not compared here.
py::dict pack_turbid_state_samples(const std::vector<uint64_t>& sample_ids,
                                   const backend::TurbidStateSampleValuesByField& values) {
    py::dict d;
    d["sample_id"] = to_numpy(sample_ids);
    d["p_sun"] = to_numpy(values.p_sun);
    for (const backend::TurbidDiagnosticFieldValues& f : values.fields) {
        py::dict branches;
        branches["sunlit"] = to_numpy(f.sunlit);
        branches["shaded"] = to_numpy(f.shaded);
        // Field keys share the top level with "sample_id" and "p_sun", so a field carrying either
        // name would replace that entry.
        d[backend::turbid_state_field_name(f.field)] = branches;
    }
    return d;
}

py::dict pack_turbid_state_residency(const backend::TurbidStateResidencyDiagnostics& report) {
    py::list states;
    for (const backend::TurbidStateBufferDiagnostics& s : report.states) {
        py::dict state;
        state["state_id"] = py::int_(s.state_id);
        state["domain_id"] = py::int_(s.domain_id);
        state["state_revision"] = py::int_(s.state_revision);
        state["buffer_generation_id"] = py::int_(s.buffer_generation_id);
        states.append(state);
    }
    // The counters are one set for the whole report, not per state, and so sit beside the list
    // instead of inside its entries.
    const backend::TurbidStateResidencyCounters& c = report.counters;
    py::dict d;
    d["states"] = states;
    d["allocation_count"] = py::int_(c.allocation_count);
    d["upload_count"] = py::int_(c.upload_count);
    d["free_count"] = py::int_(c.free_count);
    d["generation_count"] = py::int_(c.generation_count);
    d["commit_count"] = py::int_(c.commit_count);
    d["aggregate_download_count"] = py::int_(c.aggregate_download_count);
    d["sample_download_count"] = py::int_(c.sample_download_count);
    d["device_reduction_count"] = py::int_(c.device_reduction_count);
    // A Python int has no upper limit, so a large hash arrives exactly; a float would round
    // integers beyond 2^53.
    d["state_field_catalog_snapshot_hash"] = py::int_(report.catalog_snapshot_hash);
    d["state_field_catalog_resource_count"] = py::int_(report.catalog_resource_count);
    return d;
}

}  // namespace tarn::bindings
