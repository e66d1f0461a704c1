/*
 * Turns a request dictionary into the view the static photosynthesis solve takes, and turns the
 * solve's result columns back into a dictionary. Reading goes in stages: arrays are converted, the
 * spectra shapes are checked, the view is pointed at the arrays, and the scalars are filled in
 * before validation. The view holds raw pointers, so the returned struct has to outlive every use
 * of it. One key table drives both the conversion and the pointing of the leaf arrays, which keeps
 * array and field in step.
 */
#include "shared_bindings/process/photosynthesis_process_request.h"

#include <cstdint>
#include <stdexcept>

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/request_values.h"

namespace tarn::bindings {
namespace {

using backend::PhotosynthesisProcessRequestView;
using backend::RequestBuffer;

// Ties a dictionary key to the view field it feeds. The field is a pointer to member, so one loop
// can fill differently named fields, and a new row is enough to read another float field of the
// view.
struct LeafKey {
    const char* key;
    RequestBuffer<float> PhotosynthesisProcessRequestView::*field;
};

// Read after the partition, in this order.
constexpr LeafKey kLeafKeys[] = {
    {"temperature_sunlit", &PhotosynthesisProcessRequestView::element_temperature},
    {"temperature_shaded", &PhotosynthesisProcessRequestView::element_temperature_shaded},
    {"vcmax25", &PhotosynthesisProcessRequestView::vcmax25},
    {"jmax25", &PhotosynthesisProcessRequestView::jmax25},
    {"rd25", &PhotosynthesisProcessRequestView::rd25},
    {"ball_berry_slope", &PhotosynthesisProcessRequestView::ball_berry_slope},
    {"ball_berry_intercept", &PhotosynthesisProcessRequestView::ball_berry_intercept},
    {"quantum_yield", &PhotosynthesisProcessRequestView::quantum_yield},
};

template <class T>
T setting(const py::dict& request, const char* key) {
    return request_scalar<T>(request, key);
}

}  // namespace

PhotosynthesisProcessRequest read_photosynthesis_process_request(const py::dict& request) {
    PhotosynthesisProcessRequest out;
    read_leading_spectra_keys(request, out.spectra);
    out.material_fluorescent = converted_array<uint8_t>(request, "material_fluorescent");
    // The expected length comes from material_active, so the leading spectra keys have to be read
    // before this line. With three materials, a contiguous uint8 array of three entries passes,
    // while a Python list of three integers becomes a wider integer array and is refused.
    out.formulation = strict_array<uint8_t>(py::object(request["formulation"]),
                                            static_cast<uint64_t>(out.spectra.material_active.size()),
                                            "formulation must be a contiguous one-dimensional uint8 array");
    read_driver_and_partition_keys(request, out.spectra);
    out.leaf_arrays.reserve(std::size(kLeafKeys));
    for (const LeafKey& k : kLeafKeys) out.leaf_arrays.push_back(converted_array<float>(request, k.key));

    // Shapes are checked before any pointer is taken, and the answer is handed to
    // point_at_spectra, so both steps follow the same decision about the partition.
    const bool partition = check_spectra_shapes(out.spectra);
    PhotosynthesisProcessRequestView& view = out.view;
    point_at_spectra(view, out.spectra, partition);
    view.material_fluorescent = buffer_of(out.material_fluorescent);
    // The member is an untyped py::array, whose data() is a void pointer. The cast holds because
    // strict_array let through nothing but NumPy's own uint8 descriptor.
    view.formulation = {static_cast<const uint8_t*>(out.formulation.data()),
                        static_cast<uint64_t>(out.formulation.size())};
    // leaf_arrays was filled in table order, so index j names the same quantity in both: j = 2
    // puts the "vcmax25" array into view.vcmax25. Pushing another array in between would shift
    // every later field.
    for (std::size_t j = 0; j < std::size(kLeafKeys); ++j)
        view.*(kLeafKeys[j].field) = buffer_of(out.leaf_arrays[j]);

    // The scalars come after the shape check, so a request with both a bad spectra shape and no
    // "co2" reports the shape.
    view.co2 = setting<float>(request, "co2");
    view.relative_humidity = setting<float>(request, "relative_humidity");
    view.pressure = setting<float>(request, "pressure");
    view.oxygen = setting<float>(request, "oxygen");
    view.vapor_pressure = setting<float>(request, "vapor_pressure");
    view.max_iterations = setting<int32_t>(request, "max_iterations");
    view.tolerance = setting<float>(request, "tolerance");
    view.validate();
    return out;
}

py::dict photosynthesis_process_payload(const backend::PhotosynthesisProcessResult& r) {
    // The fingerprint column is compared with the temperature column before the dictionary is
    // built, so a mismatch raises RuntimeError in Python and no partial payload gets out. The
    // other columns are passed on without a length check here.
    const std::size_t n = r.temperature.size();
    if (r.environment_fingerprint.size() != n)
        throw std::runtime_error("native static photosynthesis fingerprint length mismatch");
    py::dict payload;
    payload["temperature"] = to_numpy(r.temperature);
    payload["an"] = to_numpy(r.an);
    payload["gs"] = to_numpy(r.gs);
    payload["phi_f"] = to_numpy(r.phi_f);
    payload["apar"] = to_numpy(r.apar);
    payload["apar_total"] = to_numpy(r.apar_total);
    payload["temperature_sunlit"] = to_numpy(r.temperature_sunlit);
    payload["temperature_shaded"] = to_numpy(r.temperature_shaded);
    payload["sunlit_fraction"] = to_numpy(r.sunlit_fraction);
    payload["apar_sunlit"] = to_numpy(r.apar_sunlit);
    payload["apar_shaded"] = to_numpy(r.apar_shaded);
    payload["apar_total_sunlit"] = to_numpy(r.apar_total_sunlit);
    payload["apar_total_shaded"] = to_numpy(r.apar_total_shaded);
    payload["an_sunlit"] = to_numpy(r.an_sunlit);
    payload["an_shaded"] = to_numpy(r.an_shaded);
    payload["active_mask"] = to_numpy(r.active_mask);
    payload["converged"] = to_numpy(r.converged);
    payload["formulation"] = to_numpy(r.formulation);
    payload["environment_fingerprint"] = to_numpy(r.environment_fingerprint);
    payload["fingerprint_schema_version"] = r.fingerprint_schema_version;
    return payload;
}

}  // namespace tarn::bindings
