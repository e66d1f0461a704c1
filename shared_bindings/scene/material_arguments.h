#pragma once
// add_material, add_texture2d and add_rgb_texture2d as the Python classes of
// every backend offer them: arguments converted and checked before the scene
// stores anything.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/materials/field_records.h"
#include "common/materials/material_records.h"
#include "common/validation/value_rules.h"
#include "shared_bindings/array_conversion.h"

namespace tarn::bindings {

// The built-in surface model of a registered surface (type 14) named by
// `surface_id`, or kNoSurfaceModelId for any other type, which must give no
// identifier. ValueError "unknown built-in Surface identifier: <id>" or
// "surface_id is valid only for a registered Surface".
uint32_t surface_model_id_for(int32_t type, const std::string& surface_id);

// The first eight elements as floats, the rest 0; before anything is stored,
// RuntimeError when an element is not a number and ValueError when one of the
// entries a material is read by (2 to 4, its temperatures) is not finite. The
// others are stored as passed.
std::array<float, 8> scalar_parameters(const py::list& scalar_params);

// None: no mask; else a flat array of bytes (ValueError otherwise).
std::vector<uint8_t> validity_mask(const py::object& validity);

// None: (1, 0, 0, 0, 1, 0); else exactly six values in one dimension.
std::array<float, 6> world_to_texel_coefficients(const py::object& world_to_texel);

// The scene needs add_material(type, offset, policy, model id) and
// material(id) giving the stored record. The type and the energy policy are
// stored as passed: a type other than 0, 1, 13 and 14 compiles to no optics,
// and a policy other than 1 refuses optics above 1 as policy 0 does.
template <class Scene>
int32_t add_material_from_python(Scene& s, int32_t type, int32_t offset, const py::list& scalar_params,
                                 int32_t energy_policy, const std::string& surface_id) {
    const uint32_t model = surface_model_id_for(type, surface_id);
    const std::array<float, 8> params = scalar_parameters(scalar_params);
    const int32_t id =
        s.add_material(static_cast<MaterialType>(type), offset, static_cast<EnergyPolicy>(energy_policy), model);
    std::copy(params.begin(), params.end(), s.material(id).params);
    return id;
}

template <class Scene>
int32_t add_texture2d_from_python(Scene& s, int32_t width, int32_t height, int32_t channels, const F32ArrayC& values,
                                  const F32ArrayC& wavelengths, int32_t mapping, int32_t filter, int32_t wrap,
                                  float outside_spectral_value, const py::object& world_to_texel,
                                  int32_t mip_level_count, const py::object& validity) {
    if (values.ndim() != 1 || wavelengths.ndim() != 1)
        throw std::invalid_argument("texture values and wavelengths must be flat arrays");
    const std::vector<uint8_t> mask = validity_mask(validity);
    const std::array<float, 6> w2t = world_to_texel_coefficients(world_to_texel);
    return s.add_texture2d(width, height, channels, flat_values(values), flat_values(wavelengths),
                           static_cast<FieldMapping>(mapping), static_cast<FieldFilter>(filter),
                           static_cast<FieldWrap>(wrap), outside_spectral_value, w2t, mip_level_count, mask);
}

template <class Scene>
int32_t add_rgb_texture2d_from_python(Scene& s, int32_t width, int32_t height, const F32ArrayC& values,
                                      bool decode_srgb, const F32ArrayC& model_scale, const F32ArrayC& model_data,
                                      int32_t mapping, int32_t filter, int32_t wrap, float outside_spectral_value,
                                      const py::object& world_to_texel, int32_t mip_level_count,
                                      const py::object& validity) {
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
