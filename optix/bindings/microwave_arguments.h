#pragma once
// The Python arguments of the microwave methods as the drivers' parameters:
// per-material parameter tables (rows read through their strides, column
// counts refused before any row of the table is read), their lookup tables
// and the material map, checked kind by kind in that order.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "optix/simulator/microwave_params.h"

namespace tarn::bindings {

// What the passive and active methods check differently: the passive one
// wants five-dimensional Mueller tables, and each words its trunk-table
// refusal its own way.
struct MicrowaveTableRules {
    bool five_dimensional_mueller;
    const char* trunk_columns;  // RuntimeError for a trunk table of fewer than 7 columns
};

extern const MicrowaveTableRules kPassiveMicrowaveTables;
extern const MicrowaveTableRules kActiveMicrowaveTables;

// Appends one material per row of each table, soils, then vegetation, then
// trunks; a lookup-table list entry i (not None) gives row i its tables.
std::vector<optix::MwMaterialInput> microwave_materials(const pybind11::array_t<float>& soil,
                                                        const pybind11::array_t<float>& vegetation,
                                                        const pybind11::array_t<float>& trunks,
                                                        const pybind11::list& vegetation_luts,
                                                        const pybind11::list& trunk_luts,
                                                        const MicrowaveTableRules& rules);

// The values of a material map, one per optical material; an empty map is
// none, any other must be one-dimensional.
std::vector<std::int32_t> microwave_material_map(const pybind11::array_t<std::int32_t>& map);

// The one temperature rule (common/microwave/microwave_temperature_checks.h)
// on the temperatures the run reads: its soils' as their rows read them and,
// in emission, its trunks', its vegetation volumes' and the air's, the last
// two then taken as they emit (emitted_temperature).
void apply_microwave_temperature_rule(optix::MicrowaveParams& p, bool active);

}  // namespace tarn::bindings
