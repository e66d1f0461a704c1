/*
 * Builds the physiology solver's view from a request dictionary and packs its result columns into
 * a payload. The converted arrays sit in one vector in a fixed order: "apar" first, then the
 * element inputs, then the energy inputs if the energy balance is on. Two key tables define that
 * order, and the same table that converts a group later assigns it to the view's fields by
 * position. Changing the order of the pushes therefore means changing the offsets passed to
 * take_rank_one.
 */
#include "shared_bindings/process/physiology_request.h"

#include <cstdint>
#include <iterator>
#include <stdexcept>

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/request_values.h"

namespace tarn::bindings {
namespace {

using backend::PhysiologyRequestView;
using backend::RequestBuffer;

// Pairs a dictionary key with the view field its array ends up in. Both helpers below walk a table
// of these, one to convert and one to assign, so a row cannot be converted under one name and
// assigned under another.
struct ElementKey {
    const char* key;
    RequestBuffer<float> PhysiologyRequestView::*field;
};

// After "apar", in the order they are read and checked.
constexpr ElementKey kElementKeys[] = {
    {"temperature", &PhysiologyRequestView::temperature},
    {"co2", &PhysiologyRequestView::co2},
    {"relative_humidity", &PhysiologyRequestView::relative_humidity},
    {"vpd", &PhysiologyRequestView::vpd},
    {"pressure", &PhysiologyRequestView::pressure},
    {"wind", &PhysiologyRequestView::wind},
    {"vcmax25", &PhysiologyRequestView::vcmax25},
    {"jmax25", &PhysiologyRequestView::jmax25},
    {"rd25", &PhysiologyRequestView::rd25},
    {"ball_berry_slope", &PhysiologyRequestView::ball_berry_slope},
    {"ball_berry_intercept", &PhysiologyRequestView::ball_berry_intercept},
    {"quantum_yield", &PhysiologyRequestView::quantum_yield},
};

// These keys are read only when the dynamic energy balance is on; without it they may be missing
// from the request.
constexpr ElementKey kEnergyKeys[] = {
    {"absorbed_shortwave", &PhysiologyRequestView::absorbed_shortwave},
    {"absorbed_longwave", &PhysiologyRequestView::absorbed_longwave},
    {"air_temperature", &PhysiologyRequestView::air_temperature},
    {"vapor_pressure", &PhysiologyRequestView::vapor_pressure},
    {"emissivity", &PhysiologyRequestView::emissivity},
    {"sidedness", &PhysiologyRequestView::sidedness},
    {"leaf_width", &PhysiologyRequestView::leaf_width},
    {"stomata_sides", &PhysiologyRequestView::stomata_sides},
};

template <std::size_t N>
void convert_keys(const py::dict& request, const ElementKey (&keys)[N], PhysiologyRequest& out) {
    // Appends in table order, which take_rank_one relies on. N is deduced from the table itself,
    // so a new row is picked up without a count to update.
    for (const ElementKey& k : keys) out.arrays.push_back(converted_array<float>(request, k.key));
}

// Points the view's fields at arrays[first], arrays[first + 1], ...
template <std::size_t N>
void take_rank_one(const ElementKey (&keys)[N], std::size_t first, PhysiologyRequest& out) {
    // Each array must be rank one, or require_1d_buffer throws. With first = 1, j = 0 assigns
    // arrays[1] to temperature and j = 11 assigns arrays[12] to quantum_yield.
    for (std::size_t j = 0; j < N; ++j) out.view.*(keys[j].field) = require_1d_buffer(out.arrays[first + j]);
}

}  // namespace

PhysiologyRequest read_physiology_request(const py::dict& request) {
    PhysiologyRequest out;
    // Room for 1 + 12 + 8 = 21 arrays, the most this function pushes. The references to apar and
    // temperature below point at vector elements, and this capacity keeps them valid when the
    // energy arrays are appended.
    out.arrays.reserve(1 + std::size(kElementKeys) + std::size(kEnergyKeys));
    out.arrays.push_back(converted_array<float>(request, "apar"));
    convert_keys(request, kElementKeys, out);

    const ConvertedArray<float>& apar = out.arrays[0];
    const ConvertedArray<float>& temperature = out.arrays[1];
    // Checked only after all thirteen arrays are converted, so a missing key is reported ahead of
    // a wrong shape. The rank test comes first because the next check reads apar.shape(0).
    if (apar.ndim() != 2) throw std::invalid_argument("apar must have shape [element, band]");
    if (temperature.ndim() != 1 || temperature.shape(0) != apar.shape(0))
        throw std::invalid_argument("temperature must have shape [element] matching apar");

    PhysiologyRequestView& view = out.view;
    // Both flags are fixed here and not taken from the dictionary.
    view.solve_temperature = true;
    view.return_outputs = true;
    // An extent beyond 32 bits wraps here; validate then refuses the view,
    // whose buffer counts keep the full extents.
    view.n_elements = static_cast<int32_t>(apar.shape(0));
    view.n_bands = static_cast<int32_t>(apar.shape(1));
    // The two-dimensional array goes in as one flat run, row by row: shape [4, 2] gives 8 values,
    // with element e and band b at 2 * e + b.
    view.apar = {apar.data(), static_cast<uint64_t>(apar.size())};
    // Offset 1 skips "apar" at index 0.
    take_rank_one(kElementKeys, 1, out);

    view.max_iterations = request_scalar<int32_t>(request, "max_iterations");
    view.tolerance = request_scalar<float>(request, "tolerance");
    // An optional key: when it is absent the view keeps its own default.
    if (request.contains("dynamic_energy_balance"))
        view.dynamic_energy_balance = request_scalar<bool>(request, "dynamic_energy_balance");
    if (view.dynamic_energy_balance) {
        // Taken before the energy arrays are appended, so it is the index of the first of them: 1
        // + 12 = 13.
        const std::size_t first = out.arrays.size();
        convert_keys(request, kEnergyKeys, out);
        take_rank_one(kEnergyKeys, first, out);
    }

    view.validate();
    return out;
}

py::dict physiology_payload(const backend::PhysiologyResult& result) {
    py::dict payload;
    payload["an"] = to_numpy(result.an);
    payload["gs"] = to_numpy(result.gs);
    payload["ci"] = to_numpy(result.ci);
    payload["phi_f"] = to_numpy(result.phi_f);
    payload["converged"] = to_numpy(result.converged);
    // The test is on the temperature column and not on the request's flag, so a column without
    // entries leaves out all four energy keys together.
    if (!result.temperature.empty()) {
        payload["temperature"] = to_numpy(result.temperature);
        payload["net_radiation"] = to_numpy(result.net_radiation);
        payload["sensible_heat"] = to_numpy(result.sensible_heat);
        payload["latent_heat"] = to_numpy(result.latent_heat);
    }
    return payload;
}

}  // namespace tarn::bindings
