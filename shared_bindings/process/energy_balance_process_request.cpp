/*
 * Reads energy-balance inputs that are given per material and hands them on per primitive, then
 * packs the result for Python. The tables are first converted and checked against each other and
 * against the primitive material ids; only then are they expanded, because the expansion indexes
 * them unchecked. The expanded columns live in the returned object next to the view that points at
 * them, and the view is filled in after the columns have reached their final size. Validation is
 * the last step before the request is returned.
 */
#include "shared_bindings/process/energy_balance_process_request.h"

#include <cstddef>
#include <iterator>
#include <stdexcept>

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/request_values.h"

namespace tarn::bindings {
namespace {

using backend::EnergyBalanceProcessRequestView;
using backend::RequestBuffer;

// Ties a per-material key to the view field that receives its expanded column. The position in
// kMaterialTables also serves as the index into the converted tables and the expanded columns.
struct MaterialTable {
    const char* key;
    RequestBuffer<float> EnergyBalanceProcessRequestView::*field;
};

// In the order they are read, expanded and validated.
constexpr MaterialTable kMaterialTables[] = {
    {"material_initial_temperature", &EnergyBalanceProcessRequestView::initial_temperature},
    {"material_emissivity", &EnergyBalanceProcessRequestView::emissivity},
    {"material_sidedness", &EnergyBalanceProcessRequestView::sidedness},
    {"material_sensible_derivative", &EnergyBalanceProcessRequestView::sensible_derivative},
    {"material_latent_coefficient", &EnergyBalanceProcessRequestView::latent_coefficient},
    {"material_ground_heat", &EnergyBalanceProcessRequestView::ground_heat},
    {"material_sw_albedo", &EnergyBalanceProcessRequestView::sw_albedo},
};
// Follows the table's length, so the reserves and the loop that points the view at the columns
// keep step when a row is added.
constexpr std::size_t kTables = std::size(kMaterialTables);

template <class T>
T setting(const py::dict& request, const char* key) {
    return request_scalar<T>(request, key);
}

// Entry m of `table` for every primitive whose material is m.
template <class T>
std::vector<T> per_primitive(const ConvertedArray<int32_t>& ids, const ConvertedArray<T>& table) {
    // No bounds check is made here: every id must already lie in 0 to table length minus 1. With
    // ids {2, 0, 2} and table {0.9, 0.8, 0.7} the result is {0.7, 0.9, 0.7}; with no ids it is
    // empty.
    const int32_t* id = ids.data();
    const T* values = table.data();
    std::vector<T> out(static_cast<std::size_t>(ids.size()));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = values[id[i]];
    return out;
}

}  // namespace

EnergyBalanceProcessRequest read_energy_balance_process_request(const py::dict& request) {
    const ConvertedArray<int32_t> ids = converted_array<int32_t>(request, "primitive_material_ids");
    const ConvertedArray<uint8_t> active = converted_array<uint8_t>(request, "material_active");
    // The rank tests come before shape(0), so the length is asked only of a rank one array. An
    // empty id array passes this test, an empty material table does not.
    if (ids.ndim() != 1 || active.ndim() != 1 || active.shape(0) == 0)
        throw std::invalid_argument("energy-balance material tables must be nonempty rank one arrays");
    std::vector<ConvertedArray<float>> tables;
    tables.reserve(kTables);
    for (const MaterialTable& t : kMaterialTables) tables.push_back(converted_rank_one_array<float>(request, t.key));
    // The first float table sets the length that the active flags and all the other tables must
    // share. As the active flags are known to be nonempty, equality also rules out empty float
    // tables.
    const py::ssize_t materials = tables[0].shape(0);
    bool equal = active.shape(0) == materials;
    for (const ConvertedArray<float>& t : tables) equal = equal && t.shape(0) == materials;
    if (!equal) throw std::invalid_argument("energy-balance material tables must have equal length");
    for (py::ssize_t i = 0; i < ids.shape(0); ++i) {
        // With three materials the ids 0, 1 and 2 pass, while -1 and 3 are refused. The expansion
        // below relies on this.
        const int32_t m = ids.data()[i];
        if (m < 0 || m >= materials) throw std::invalid_argument("primitive material id is outside material tables");
    }

    EnergyBalanceProcessRequest out;
    EnergyBalanceProcessRequestView& view = out.view;
    // The converted per-material arrays are locals that end with this call; what outlives it are
    // these expanded copies.
    out.active = per_primitive(ids, active);
    out.columns.reserve(kTables);
    for (const ConvertedArray<float>& t : tables) out.columns.push_back(per_primitive(ids, t));
    // The shortwave arrays are not looked up through the material ids; they are kept as converted
    // and the view points straight at them.
    out.shortwave_top = converted_rank_one_array<float>(request, "absorbed_shortwave_top");
    out.shortwave_bottom = converted_rank_one_array<float>(request, "absorbed_shortwave_bottom");

    view.precomputed_shortwave = setting<bool>(request, "precomputed_shortwave");
    view.air_temperature = setting<float>(request, "air_temperature");
    view.vapor_pressure = setting<float>(request, "vapor_pressure");
    view.sky_lw_radiance = setting<float>(request, "sky_lw_radiance");
    view.sw_direct = setting<float>(request, "sw_direct");
    view.sw_diffuse_radiance = setting<float>(request, "sw_diffuse_radiance");
    view.sun_dir_x = setting<float>(request, "sun_dir_x");
    view.sun_dir_y = setting<float>(request, "sun_dir_y");
    view.sun_dir_z = setting<float>(request, "sun_dir_z");
    view.n_samples = setting<int32_t>(request, "n_samples");
    view.max_iterations = setting<int32_t>(request, "max_iterations");
    view.convergence_tolerance = setting<float>(request, "convergence_tolerance");
    view.damping = setting<float>(request, "damping");
    view.newton_max_iterations = setting<int32_t>(request, "newton_max_iterations");
    view.newton_tolerance = setting<float>(request, "newton_tolerance");

    // A count beyond 32 bits wraps here; validate then refuses the view.
    view.n_elements = static_cast<int32_t>(ids.shape(0));
    // Taken once the columns are complete, since growing a vector could move its storage. Moving
    // the returned object keeps these pointers good, but a copy's view would still point into the
    // columns of the original.
    view.active = {out.active.data(), out.active.size()};
    for (std::size_t k = 0; k < kTables; ++k)
        view.*(kMaterialTables[k].field) = {out.columns[k].data(), out.columns[k].size()};
    view.absorbed_shortwave_top = buffer_of(out.shortwave_top);
    view.absorbed_shortwave_bottom = buffer_of(out.shortwave_bottom);
    view.validate();
    return out;
}

py::dict energy_balance_process_payload(const backend::EnergyBalanceProcessResult& r) {
    py::dict payload;
    payload["temperature"] = to_numpy(r.temperature);
    payload["absorbed_shortwave_top"] = to_numpy(r.absorbed_shortwave_top);
    payload["absorbed_shortwave_bottom"] = to_numpy(r.absorbed_shortwave_bottom);
    payload["absorbed_shortwave"] = to_numpy(r.absorbed_shortwave);
    payload["absorbed_longwave_top"] = to_numpy(r.absorbed_longwave_top);
    payload["absorbed_longwave_bottom"] = to_numpy(r.absorbed_longwave_bottom);
    payload["absorbed_longwave"] = to_numpy(r.absorbed_longwave);
    payload["emitted_longwave"] = to_numpy(r.emitted_longwave);
    payload["net_radiation"] = to_numpy(r.net_radiation);
    payload["sensible_heat"] = to_numpy(r.sensible_heat);
    payload["latent_heat"] = to_numpy(r.latent_heat);
    payload["ground_heat"] = to_numpy(r.ground_heat);
    payload["active_mask"] = to_numpy(r.active_mask);
    payload["element_converged"] = to_numpy(r.element_converged);
    payload["iterations"] = py::int_(r.iterations);
    payload["converged"] = py::bool_(r.converged);
    payload["final_max_temperature_change"] = py::float_(r.final_max_temperature_change);
    py::list history;
    // Iterations are numbered from one: a history of {0.8, 0.1} gives iteration 1 with max_dT 0.8
    // and iteration 2 with 0.1. An empty history gives an empty list.
    for (std::size_t k = 0; k < r.history.size(); ++k) {
        py::dict entry;
        entry["iteration"] = py::int_(k + 1);
        entry["max_dT"] = py::float_(r.history[k]);
        history.append(entry);
    }
    payload["history"] = history;
    return payload;
}

}  // namespace tarn::bindings
