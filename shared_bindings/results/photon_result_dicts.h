#pragma once
// The Python dictionaries of the irradiance-map, forward-photon and
// four-component results, the same in every module: keys in a fixed order,
// optional tallies only when the run produced them, shapes from the result.

#include <pybind11/pybind11.h>

#include "common/results/flux_result.h"
#include "common/results/forward_result.h"
#include "common/results/four_component_result.h"

namespace tarn::bindings {

namespace py = pybind11;

// "downwelling", "upwelling", the two decomposed maps when `decompose` (on
// the argument alone), then "grid", "leaf", "terrain", "escaped", "incident",
// "grid_direct", "grid_diffuse" each when not empty, and "_execution".
py::dict flux_result_dict(const results::FluxResult& r, bool decompose);

// Where a module puts the sun and sky parts of the forward grid: by
// default last before "_execution", each when the run filled it; with
// `after_grid`, right after "grid", both when the caller `requested` them.
struct ForwardGridSplit {
    bool after_grid = false;
    bool requested = false;
};

// "grid" always; "leaf" when `leaf_requested` and not empty; "brf",
// "albedo", "terrain", "escaped", "incident" each when not empty, the grid's
// two parts where `split` puts them; "_execution". `num_brf_dirs` rows of BRF.
py::dict forward_result_dict(const results::ForwardResult& r, bool leaf_requested, int32_t num_brf_dirs = 0,
                             ForwardGridSplit split = {});

// "labels" uint8 (height, width) and "fractions" float32 (height, width, 4),
// zero where the result holds fewer values, and "_execution".
py::dict four_component_result_dict(const results::FourComponentResult& r);

}  // namespace tarn::bindings
