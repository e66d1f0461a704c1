/*
 * Checks and wraps the arrays from which mesh fluorescence sources are assembled, and packs the
 * two resulting source arrays. All conversions come first, then the shape rules that tie elements,
 * materials and the two band axes together, and only then are counts and buffers put into the view
 * and validated.
 */
#include "shared_bindings/process/mesh_sif_source_assembly_request.h"

#include <stdexcept>

#include "shared_bindings/array_conversion.h"

namespace tarn::bindings {

// With 10 elements, 4 materials, 5 emission and 3 excitation bands, phi_f has shape [10], the APAR
// arrays [10, 3] and the matrices [4, 5, 3].
MeshSifSourceAssemblyRequest read_mesh_sif_source_assembly_request(const py::dict& request) {
    MeshSifSourceAssemblyRequest out;
    const ConvertedArray<int32_t> slots = converted_array<int32_t>(request, "material_slots");
    out.arrays.reserve(5);
    // The order matters: the references below pick the arrays by position. They are bound after
    // the last push, so no later growth can invalidate them.
    for (const char* key : {"phi_f", "apar_top", "apar_bottom", "forward_matrices", "backward_matrices"})
        out.arrays.push_back(converted_array<float>(request, key));

    const ConvertedArray<float>& phi_f = out.arrays[0];
    const ConvertedArray<float>& apar_top = out.arrays[1];
    const ConvertedArray<float>& apar_bottom = out.arrays[2];
    const ConvertedArray<float>& forward = out.arrays[3];
    const ConvertedArray<float>& backward = out.arrays[4];
    if (slots.ndim() != 1 || phi_f.ndim() != 1 || slots.shape(0) != phi_f.shape(0))
        throw std::invalid_argument("material_slots and phi_f must have matching shape [element]");
    // Ranks are tested before extents, so shape(1) is never asked of a rank one array.
    if (apar_top.ndim() != 2 || apar_bottom.ndim() != 2 || apar_top.shape(0) != phi_f.shape(0) ||
        apar_bottom.shape(0) != phi_f.shape(0) || apar_top.shape(1) != apar_bottom.shape(1))
        throw std::invalid_argument("APAR arrays must have matching shape [element, excitation]");
    if (forward.ndim() != 3 || backward.ndim() != 3 || forward.shape(0) != backward.shape(0) ||
        forward.shape(1) != backward.shape(1) || forward.shape(2) != backward.shape(2) ||
        forward.shape(2) != apar_top.shape(1))
        throw std::invalid_argument("EEM arrays must have matching shape [material, emission, excitation]");

    backend::MeshSifSourceAssemblyRequestView& view = out.view;
    // An extent beyond 32 bits wraps here; validate then refuses the view,
    // whose buffer counts keep the full extents.
    view.n_elements = static_cast<int32_t>(phi_f.shape(0));
    view.n_materials = static_cast<int32_t>(forward.shape(0));
    view.n_excitation_bands = static_cast<int32_t>(apar_top.shape(1));
    view.n_emission_bands = static_cast<int32_t>(forward.shape(1));
    // The converted slots are local to this call, so the view is pointed at values held by the
    // returned object.
    out.material_slots = flat_values(slots);
    view.material_slots = {out.material_slots.data(), out.material_slots.size()};
    view.phi_f = buffer_of(phi_f);
    view.apar_top = buffer_of(apar_top);
    view.apar_bottom = buffer_of(apar_bottom);
    view.forward_matrices = buffer_of(forward);
    view.backward_matrices = buffer_of(backward);
    view.validate();
    return out;
}

py::dict mesh_sif_source_assembly_payload(const backend::MeshSifSourceAssemblyResult& r) {
    py::dict payload;
    payload["normal_source"] = to_numpy(r.normal_source);
    payload["reverse_source"] = to_numpy(r.reverse_source);
    return payload;
}

}  // namespace tarn::bindings
