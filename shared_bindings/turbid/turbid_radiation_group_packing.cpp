/*
 * Copies radiation group results into a Python list of dictionaries, with scalars stored directly
 * and the per-band values as nested lists.
 */
#include "shared_bindings/turbid/turbid_radiation_group_packing.h"

#include <pybind11/stl.h>

namespace tarn::bindings {

namespace py = pybind11;

py::list pack_turbid_radiation_groups(const std::vector<backend::TurbidRadiationGroupResult>& groups) {
    py::list out;
    for (const backend::TurbidRadiationGroupResult& g : groups) {
        py::dict group;
        group["instance_id"] = g.instance_id;
        group["model_id"] = g.model_id;
        group["leaf_area"] = g.leaf_area;
        group["support"] = g.support;
        group["p_sun"] = g.p_sun;
        // The cast to a list relies on the converters from pybind11/stl.h. Without that include
        // pybind11 would treat the vector as an unregistered type.
        group["absorbed_sw_direct"] = py::cast(g.absorbed_sw_direct);
        group["absorbed_sw_diffuse"] = py::cast(g.absorbed_sw_diffuse);
        group["absorbed_sw_expected"] = py::cast(g.absorbed_sw_expected);
        out.append(group);
    }
    return out;
}

}  // namespace tarn::bindings
