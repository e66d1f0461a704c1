/*
 * Copies aggregation groups into a Python list of nested dictionaries: one per group, holding one
 * per field, holding that field's moments. Each level is built anew for its group and attached
 * once filled.
 */
#include "shared_bindings/turbid/turbid_process_state_packing.h"

#include "common/turbid/turbid_state_fields.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;

// The five numbers are passed on as stored; the variance is not derived here from the mean and
// second moment.
py::dict moments_dict(const backend::TurbidFieldMoments& m) {
    py::dict d;
    d["mean"] = m.mean;
    d["sunlit_mean"] = m.sunlit_mean;
    d["shaded_mean"] = m.shaded_mean;
    d["second_moment"] = m.second_moment;
    d["variance"] = m.variance;
    return d;
}

}  // namespace

py::list package_turbid_process_state(const std::vector<backend::TurbidAggregationGroup>& groups) {
    py::list out;
    for (const backend::TurbidAggregationGroup& g : groups) {
        py::dict group;
        group["instance_id"] = g.instance_id;
        group["model_id"] = g.model_id;
        group["leaf_area"] = g.leaf_area;
        group["support"] = g.support;
        group["converged"] = g.converged;
        py::dict fields;
        for (const auto& [field, moments] : g.fields) {
            // The name lookup can raise on a bad field code, which ends the whole call, so the
            // host gets no partial list.
            fields[backend::turbid_state_field_name(field)] = moments_dict(moments);
        }
        group["fields"] = fields;
        out.append(group);
    }
    return out;
}

}  // namespace tarn::bindings
