/*
 * Turns raw numbers from the host into a typed binding record, or throws at the first rule broken.
 * Ids are tested first, then the quantity, then the fallback kind, so both enum casts run only on
 * numbers already accepted. The fallback value is tested last and only for the explicit kind; for
 * the other kinds it is copied into the record untested.
 */
#include "common/materials/texture_binding_check.h"

#include <cmath>
#include <stdexcept>

#include "common/scene/table_entry.h"

namespace tarn {
namespace {

// The gap is deliberate in effect: 7, 8 and 9 are refused just as 0 and 14 are.
bool is_property_quantity(int32_t q) { return (q >= 1 && q <= 6) || (q >= 10 && q <= 13); }

// Each quantity has its own valid range; one message names them all.
bool within_quantity_range(FieldQuantity q, float value) {
    switch (q) {
        case FieldQuantity::RpvK: return value >= 0.0f && value <= 2.0f;
        case FieldQuantity::RpvTheta: return value > -1.0f && value < 1.0f;
        default: return value >= 0.0f && value <= 1.0f;
    }
}

void check_explicit_fallback(FieldQuantity q, float value) {
    // Must come first, because infinity would pass the temperature test below, which has no upper
    // limit.
    if (!std::isfinite(value)) throw std::invalid_argument("explicit texture fallback must be finite");
    if (q == FieldQuantity::Temperature) {
        if (!(value > 0.0f)) throw std::invalid_argument("temperature texture fallback must be positive");
        return;
    }
    if (!within_quantity_range(q, value)) throw std::invalid_argument("spectral texture fallback must lie in [0, 1]");
}

}  // namespace

MaterialTextureBinding checked_texture_binding(int32_t material_id, int32_t quantity, int32_t resource_id,
                                               int32_t fallback_kind, float fallback_value,
                                               std::size_t texture_count) {
    if (material_id < 0 || !table_has_entry(resource_id, texture_count))
        throw std::invalid_argument("texture binding references an invalid material or resource");
    if (!is_property_quantity(quantity))
        throw std::invalid_argument("texture binding quantity is not a Property parameter");
    if (fallback_kind < 0 || fallback_kind > 2) throw std::invalid_argument("texture fallback kind is invalid");
    const auto q = static_cast<FieldQuantity>(quantity);
    const auto kind = static_cast<TextureFallbackKind>(fallback_kind);
    if (kind == TextureFallbackKind::Explicit) check_explicit_fallback(q, fallback_value);
    return MaterialTextureBinding{material_id, q, resource_id, kind, fallback_value};
}

}  // namespace tarn
