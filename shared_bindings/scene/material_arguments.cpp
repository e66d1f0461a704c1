#include "shared_bindings/scene/material_arguments.h"

#include <stdexcept>

#include "common/materials/registered_surface_ids.h"

namespace tarn::bindings {
namespace {

using U8ArrayC = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>;

}  // namespace

uint32_t surface_model_id_for(int32_t type, const std::string& surface_id) {
    if (type == static_cast<int32_t>(MaterialType::RegisteredSurface)) {
        for (const char* key : {"surface.lambertian", "surface.diffuse_transmitter", "surface.rpv", "surface.water"}) {
            if (surface_id == key) return fnv1a32(key);
        }
        throw std::invalid_argument("unknown built-in Surface identifier: " + surface_id);
    }
    if (!surface_id.empty()) throw std::invalid_argument("surface_id is valid only for a registered Surface");
    return kNoSurfaceModelId;
}

std::array<float, 8> scalar_parameters(const py::list& scalar_params) {
    std::array<float, 8> params{};
    const std::size_t count = std::min<std::size_t>(scalar_params.size(), 8);
    // The binding library's cast error (RuntimeError), as a converted float
    // argument would raise; here before the material is added. Every number
    // is stored as passed: a temperature (entries 2 to 4) that is not finite
    // and positive gives no emission where it is read.
    for (std::size_t k = 0; k < count; ++k) {
        py::detail::make_caster<float> caster;
        if (!caster.load(scalar_params[k], true)) throw py::cast_error("add_material: scalar_params must be numbers");
        params[k] = py::detail::cast_op<float>(caster);
    }
    return params;
}

std::vector<uint8_t> validity_mask(const py::object& validity) {
    if (validity.is_none()) return {};
    U8ArrayC mask(validity);
    if (mask.ndim() != 1) throw std::invalid_argument("texture validity must be a flat array");
    return flat_values(mask);
}

std::array<float, 6> world_to_texel_coefficients(const py::object& world_to_texel) {
    if (world_to_texel.is_none()) return {1, 0, 0, 0, 1, 0};
    F32ArrayC w(world_to_texel);
    if (w.ndim() != 1 || w.size() != 6)
        throw std::invalid_argument("world_to_texel must be a flat array of six coefficients");
    return {w.data()[0], w.data()[1], w.data()[2], w.data()[3], w.data()[4], w.data()[5]};
}

}  // namespace tarn::bindings
