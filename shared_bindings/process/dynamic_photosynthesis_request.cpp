/*
 * Turns a Python request dictionary into a view over converted arrays, and turns the finished
 * result back into a dictionary. Two constant tables pair each array key with the view field it
 * fills, so the reader loops over them, stores every converted array in the returned object and
 * points the field at it. Scalars follow the arrays, and the view is validated last, when all its
 * fields are set. The payload function uses the same key-to-member pairing in the other direction.
 */
#include "shared_bindings/process/dynamic_photosynthesis_request.h"

#include <cstddef>
#include <iterator>

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/request_values.h"

namespace tarn::bindings {
namespace {

using backend::DynamicPhotosynthesisProcessRequestView;
using backend::DynamicPhotosynthesisProcessResult;
using backend::RequestBuffer;

// Pairs a dictionary key with a pointer to the view member it fills, which lets one loop serve
// fields that differ only in name. T is the element type and has to match the buffer type of the
// member.
template <class T>
struct Key {
    const char* key;
    RequestBuffer<T> DynamicPhotosynthesisProcessRequestView::*field;
};

using View = DynamicPhotosynthesisProcessRequestView;

// "active" has to stay first: the element count is taken from flags[0].
constexpr Key<uint8_t> kFlagKeys[] = {{"active", &View::active}, {"fluorescent", &View::fluorescent}};

// All required, also when the request is not conditional.
constexpr Key<float> kFloatKeys[] = {
    {"apar", &View::apar},
    {"absorbed_shortwave", &View::absorbed_shortwave},
    {"initial_temperature", &View::initial_temperature},
    {"emissivity", &View::emissivity},
    {"sidedness", &View::sidedness},
    {"leaf_width", &View::leaf_width},
    {"stomata_sides", &View::stomata_sides},
    {"vcmax25", &View::vcmax25},
    {"jmax25", &View::jmax25},
    {"rd25", &View::rd25},
    {"ball_berry_slope", &View::ball_berry_slope},
    {"ball_berry_intercept", &View::ball_berry_intercept},
    {"quantum_yield", &View::quantum_yield},
    {"sunlit_fraction", &View::sunlit_fraction},
    {"apar_sunlit", &View::apar_sunlit},
    {"apar_shaded", &View::apar_shaded},
    {"shortwave_sunlit", &View::shortwave_sunlit},
    {"shortwave_shaded", &View::shortwave_shaded},
};

// T picks the type the value is cast to, so each call has to name the type of the view field it
// fills.
template <class T>
T setting(const py::dict& request, const char* key) {
    return request_scalar<T>(request, key);
}

}  // namespace

DynamicPhotosynthesisRequest read_dynamic_photosynthesis_request(const py::dict& request) {
    DynamicPhotosynthesisRequest out;
    View& view = out.view;
    for (const Key<uint8_t>& k : kFlagKeys) {
        out.flags.push_back(converted_rank_one_array<uint8_t>(request, k.key));
        // The buffer is taken from the stored array, after the push, so the view refers to data
        // that the returned object owns and not to a temporary.
        view.*(k.field) = buffer_of(out.flags.back());
    }
    // Room for the whole table is taken once, so adding a row to kFloatKeys needs no change here.
    out.arrays.reserve(std::size(kFloatKeys));
    for (const Key<float>& k : kFloatKeys) {
        out.arrays.push_back(converted_rank_one_array<float>(request, k.key));
        view.*(k.field) = buffer_of(out.arrays.back());
    }
    // A count beyond 32 bits wraps here; validate then refuses the view.
    view.n_elements = static_cast<int32_t>(out.flags[0].shape(0));

    // Scalars are read after every array, so a request lacking both "wind" and "apar" reports
    // "apar".
    view.conditional = setting<bool>(request, "conditional");
    view.co2 = setting<float>(request, "co2");
    view.relative_humidity = setting<float>(request, "relative_humidity");
    view.air_temperature = setting<float>(request, "air_temperature");
    view.vapor_pressure = setting<float>(request, "vapor_pressure");
    view.pressure = setting<float>(request, "pressure");
    view.wind = setting<float>(request, "wind");
    view.sky_lw_radiance = setting<float>(request, "sky_lw_radiance");
    view.n_samples = setting<int32_t>(request, "n_samples");
    view.max_iterations = setting<int32_t>(request, "max_iterations");
    view.convergence_tolerance = setting<float>(request, "convergence_tolerance");
    view.damping = setting<float>(request, "damping");
    view.physiology_max_iterations = setting<int32_t>(request, "physiology_max_iterations");
    view.physiology_tolerance = setting<float>(request, "physiology_tolerance");
    view.validate();
    return out;
}

py::dict dynamic_photosynthesis_payload(const DynamicPhotosynthesisProcessResult& r) {
    using Result = DynamicPhotosynthesisProcessResult;
    // The member type admits only std::vector<float> columns; a result field of another type needs
    // its own line below the loop, as the masks and diagnostics have.
    const std::pair<const char*, std::vector<float> Result::*> leaf[] = {
        {"temperature", &Result::temperature},
        {"an", &Result::an},
        {"gs", &Result::gs},
        {"ci", &Result::ci},
        {"phi_f", &Result::phi_f},
        {"apar", &Result::apar},
        {"temperature_sunlit", &Result::temperature_sunlit},
        {"temperature_shaded", &Result::temperature_shaded},
        {"sunlit_fraction", &Result::sunlit_fraction},
        {"apar_sunlit", &Result::apar_sunlit},
        {"apar_shaded", &Result::apar_shaded},
        {"an_sunlit", &Result::an_sunlit},
        {"an_shaded", &Result::an_shaded},
        {"absorbed_longwave_top", &Result::absorbed_longwave_top},
        {"absorbed_longwave_bottom", &Result::absorbed_longwave_bottom},
        {"absorbed_longwave", &Result::absorbed_longwave},
        {"emitted_longwave", &Result::emitted_longwave},
        {"net_radiation", &Result::net_radiation},
        {"sensible_heat", &Result::sensible_heat},
        {"latent_heat", &Result::latent_heat},
    };
    py::dict payload;
    // r.*column selects the vector by its member pointer, so a new float column needs only a table
    // row.
    for (const auto& [key, column] : leaf) payload[key] = to_numpy(r.*column);
    payload["active_mask"] = to_numpy(r.active_mask);
    payload["element_converged"] = to_numpy(r.element_converged);
    payload["iterations"] = py::int_(r.iterations);
    payload["converged"] = py::bool_(r.converged);
    payload["final_max_temperature_change"] = py::float_(r.final_max_temperature_change);
    return payload;
}

}  // namespace tarn::bindings
