#pragma once
// Fills a FieldTableView from the host-side tables every backend keeps: the
// compiled descriptors, the spectral parameter table, the field resource
// registry and the process state-field registry. The view borrows the
// vectors, so it must not outlive them or see them reallocated.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/fields/field_table_view.h"
#include "common/materials/field_resource_registry.h"
#include "common/state_fields/state_field_registry.h"

namespace tarn {

namespace detail {
// Counts beyond 32 bits are cut to the largest index device code can reach,
// which only makes lookups refuse more.
template <typename T>
std::int32_t view_count(const std::vector<T>& v) {
    return static_cast<std::int32_t>(
        std::min<std::size_t>(v.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
}
template <typename T>
const T* view_data(const std::vector<T>& v) {
    return v.empty() ? nullptr : v.data();
}
}  // namespace detail

inline FieldTableView make_field_table_view(const std::vector<FieldDescriptor>& descriptors,
                                            const std::vector<float>& spectral_params,
                                            const FieldResourceRegistry& resources,
                                            const StateFieldRegistry& state_fields) {
    using detail::view_count;
    using detail::view_data;
    FieldTableView view;
    view.descriptors = view_data(descriptors);
    view.descriptor_count = view_count(descriptors);
    view.constants = view_data(spectral_params);
    view.constant_count = view_count(spectral_params);
    view.textures = view_data(resources.textures());
    view.texture_count = view_count(resources.textures());
    view.texels = view_data(resources.texels());
    view.texel_count = view_count(resources.texels());
    view.wavelengths = view_data(resources.wavelengths());
    view.wavelength_count = view_count(resources.wavelengths());
    view.validity = view_data(resources.validity());
    view.validity_count = view_count(resources.validity());
    view.state_resources = view_data(state_fields.resources());
    view.state_resource_count = view_count(state_fields.resources());
    view.state_values = view_data(state_fields.values());
    view.state_value_count = view_count(state_fields.values());
    return view;
}

}  // namespace tarn
