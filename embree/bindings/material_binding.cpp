/*
 * Turns Python arguments for materials and textures into the values an EmbreeSceneManager takes.
 * The helpers check the surface name, the validity mask and the texel transform, and the three
 * entry points run them before they touch the scene, so an argument refused there leaves it as it
 * was. An entry point then casts its integer codes to enums, makes one adding call on the scene
 * and returns the id it got.
 */
#include <pybind11/stl.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/materials/registered_surface_ids.h"
#include "common/validation/request_validators.h"
#include "common/validation/value_rules.h"
#include "embree/bindings/scene_method_wrappers.h"

namespace tarn::bindings {
namespace {

// The type and the name must agree: a registered Surface needs one of the four listed names, and
// any other type must come with no name. So "surface.rpv" with RegisteredSurface gives
// fnv1a32("surface.rpv"), while the same name with another type throws, as does RegisteredSurface
// with a name outside the list.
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

using U8ArrayC = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>;

// None gives an empty vector, which is how both texture functions pass on the absence of a mask.
// Other input is cast to uint8, so True becomes 1 and 0.5 is truncated to 0.
std::vector<uint8_t> validity_mask(const py::object& validity) {
    if (validity.is_none()) return {};
    U8ArrayC mask(validity);
    if (mask.ndim() != 1) throw std::invalid_argument("texture validity must be a flat array");
    return flat_values(mask);
}

// The six values form two rows of three, as the default shows: (1, 0, 0) and (0, 1, 0) leave both
// coordinates unchanged. A 2 by 3 array also holds six values but is refused, since it is not
// flat.
std::array<float, 6> world_to_texel_coefficients(const py::object& world_to_texel) {
    if (world_to_texel.is_none()) return {1, 0, 0, 0, 1, 0};
    F32ArrayC w(world_to_texel);
    if (w.ndim() != 1 || w.size() != 6)
        throw std::invalid_argument("world_to_texel must be a flat array of six coefficients");
    return {w.data()[0], w.data()[1], w.data()[2], w.data()[3], w.data()[4], w.data()[5]};
}

}  // namespace

int32_t py_add_material(EmbreeSceneManager& s, int32_t type, int32_t offset, const py::list& scalar_params,
                        int32_t energy_policy, const std::string& surface_id) {
    const uint32_t model = surface_model_id_for(type, surface_id);
    backend::require_one_of("energy_policy", energy_policy,
                            {static_cast<int64_t>(EnergyPolicy::Reject), static_cast<int64_t>(EnergyPolicy::Rescale)});
    // Converted before anything is stored, so a bad element leaves the table unchanged.
    float params[8] = {};
    // Three given values fill params[0] to params[2] and leave the other five at zero; from a list
    // of ten the first eight are read, as params has no room for more.
    const std::size_t count = std::min<std::size_t>(scalar_params.size(), 8);
    for (std::size_t k = 0; k < count; ++k) params[k] = number_to_float(scalar_params[k], "add_material: scalar_params");
    backend::require_finite(params, count, "scalar_params");
    const int32_t id = s.add_material(static_cast<MaterialType>(type), offset, static_cast<EnergyPolicy>(energy_policy),
                                      model);
    // All eight slots are copied, so those the caller left out are stored as zero. This comes last
    // because the slot is found through the id that add_material returned.
    std::copy(params, params + 8, s.material(id).params);
    return id;
}

int32_t py_add_texture2d(EmbreeSceneManager& s, int32_t width, int32_t height, int32_t channels,
                         const F32ArrayC& values, const F32ArrayC& wavelengths, int32_t mapping, int32_t filter,
                         int32_t wrap, float outside_spectral_value, const py::object& world_to_texel,
                         int32_t mip_level_count, const py::object& validity) {
    if (values.ndim() != 1 || wavelengths.ndim() != 1)
        throw std::invalid_argument("texture values and wavelengths must be flat arrays");
    const std::vector<uint8_t> mask = validity_mask(validity);
    const std::array<float, 6> w2t = world_to_texel_coefficients(world_to_texel);
    return s.add_texture2d(width, height, channels, flat_values(values), flat_values(wavelengths),
                           static_cast<FieldMapping>(mapping), static_cast<FieldFilter>(filter),
                           static_cast<FieldWrap>(wrap), outside_spectral_value, w2t, mip_level_count, mask);
}

int32_t py_add_rgb_texture2d(EmbreeSceneManager& s, int32_t width, int32_t height, const F32ArrayC& values,
                             bool decode_srgb, const F32ArrayC& model_scale, const F32ArrayC& model_data,
                             int32_t mapping, int32_t filter, int32_t wrap, float outside_spectral_value,
                             const py::object& world_to_texel, int32_t mip_level_count, const py::object& validity) {
    if (values.ndim() != 1 || model_scale.ndim() != 1 || model_data.ndim() != 1)
        throw std::invalid_argument("RGB values and RGB2Spec model arrays must be flat");
    const std::vector<uint8_t> mask = validity_mask(validity);
    const std::array<float, 6> w2t = world_to_texel_coefficients(world_to_texel);
    return s.add_rgb_texture2d(width, height, flat_values(values), decode_srgb, flat_values(model_scale),
                               flat_values(model_data), static_cast<FieldMapping>(mapping),
                               static_cast<FieldFilter>(filter), static_cast<FieldWrap>(wrap), outside_spectral_value,
                               w2t, mip_level_count, mask);
}

}  // namespace tarn::bindings
