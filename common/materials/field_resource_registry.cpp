/*
 * Stores 2D textures in packed tables of texels, wavelengths and validity flags, with one record
 * per texture holding its offsets, and names each texture by its position in the record table.
 * add_texture2d validates its input, searches for an identical texture and appends only when there
 * is none; add_rgb_texture2d converts colours to coefficients and then goes through it. Material
 * bindings are kept apart and take effect only in apply, which appends field descriptors and
 * points property handles at them. textures_ and content_hashes_ share one index and must grow and
 * be cleared together.
 */
#include "common/materials/field_resource_registry.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "common/scene/table_entry.h"
#include "common/validation/device_indexing.h"
#include "common/materials/rgb2spec_coefficients.h"
#include "common/validation/table_growth.h"
#include "common/materials/texture_mip_pyramid.h"

namespace tarn {
namespace {

// Steps shared by both texture entries: positive sizes, then the pyramid walk.
std::uint64_t checked_packed_texel_count(std::int32_t width, std::int32_t height, std::int32_t mip_level_count) {
    // Sizes are checked before the pyramid walk so that a bad dimension gets its own message,
    // different from that for too many levels.
    if (width < 1 || height < 1 || mip_level_count < 1)
        throw std::invalid_argument("texture dimensions and MIP level count must be positive");
    const auto count = packed_mip_texel_count(width, height, mip_level_count);
    if (!count) throw std::invalid_argument("texture MIP level count exceeds the complete pyramid");
    return *count;
}

// Whether `size` equals count * per_item without forming a product that could
// wrap.
bool holds_exactly(std::size_t size, std::uint64_t count, std::uint64_t per_item) {
    // With 3 values per item and a count of 5 only a size of 15 passes; 16 leaves a remainder and
    // 18 gives 6. A per_item of 0 returns false before the modulo.
    return per_item != 0 && size % per_item == 0 && size / per_item == count;
}

// Order-dependent running hash over the parts of a texture. It only narrows the search in
// add_texture2d, where a full comparison decides, so a collision costs time but cannot merge two
// different textures.
class TextureHash {
public:
    void integer(std::int64_t v) { fold(static_cast<std::uint64_t>(v)); }
    // +0 and -0 must hash alike, since stored textures are compared numerically.
    void real(float v) { fold(v == 0.0f ? 0 : static_cast<std::uint64_t>(std::hash<float>{}(v))); }
    void byte(std::uint8_t v) { fold(v); }
    // A result of 0 is reported as 1. The two may then share a hash, which the full comparison
    // sorts out.
    std::uint64_t value() const { return seed_ == 0 ? 1 : seed_; }

private:
    // The shifted seed makes the order of values count, and the added constant makes zeros count:
    // folding 0 into a fresh seed gives 0x9e3779b9 rather than 0.
    void fold(std::uint64_t h) { seed_ ^= h + 0x9e3779b9ull + (seed_ << 6) + (seed_ >> 2); }
    std::uint64_t seed_ = 0;
};

// Both ranges must hold n elements; callers establish equal sizes before they pass pointers.
template <class T>
bool same_elements(const T* a, const T* b, std::size_t n) {
    // Element-wise `==`, so a NaN never matches and +0 matches -0.
    return std::equal(a, a + n, b);
}

}  // namespace

// Returns the id of an equal stored texture or of a newly appended one. Validation, the duplicate
// search and the index limits come before the first write, so a refused texture leaves the tables
// unchanged.
std::int32_t FieldResourceRegistry::add_texture2d(
    std::int32_t width, std::int32_t height, std::int32_t channels, const std::vector<float>& values,
    const std::vector<float>& wavelengths, FieldMapping mapping, FieldFilter filter, FieldWrap wrap,
    FieldRepresentation representation, float outside_spectral_value, const std::array<float, 6>& world_to_texel,
    std::int32_t mip_level_count, const std::vector<std::uint8_t>& validity) {
    // Mapping, filter and wrap are stored as passed: a mapping or wrap outside
    // its enumeration addresses no texel (lookups fall back), any filter but
    // nearest and trilinear filters bilinearly.
    const std::uint64_t texel_count = checked_packed_texel_count(width, height, mip_level_count);
    // The channel test has to come first, because a negative count would turn into a huge unsigned
    // number in the cast.
    if (channels < 1 || !holds_exactly(values.size(), texel_count, static_cast<std::uint64_t>(channels)))
        throw std::invalid_argument("texture values must match all packed MIP levels and channels");
    // One flag per texel, not per channel: a single 2 x 2 level with 3 channels has 12 values but
    // 4 flags. An empty list means the texture carries no flags.
    if (!validity.empty() && validity.size() != texel_count)
        throw std::invalid_argument("texture validity must contain one entry per packed MIP texel");
    if (std::any_of(validity.begin(), validity.end(), [](std::uint8_t v) { return v > 1; }))
        throw std::invalid_argument("texture validity entries must be zero or one");

    if (representation == FieldRepresentation::SpectralSamples) {
        if (channels > 1 && wavelengths.size() != static_cast<std::size_t>(channels))
            throw std::invalid_argument("spectral texture wavelengths must match channel count");
        if (channels == 1 && wavelengths.size() > 1)
            throw std::invalid_argument("scalar texture accepts at most one wavelength");
    }
    // Applies to each representation. The negated comparisons refuse NaN, and equal neighbours
    // fail because the order must be strict.
    for (std::size_t i = 0; i < wavelengths.size(); ++i) {
        if (!(wavelengths[i] > 0.0f) || (i > 0 && !(wavelengths[i] > wavelengths[i - 1])))
            throw std::invalid_argument("texture wavelengths must be positive and increasing");
    }
    if (representation == FieldRepresentation::Rgb2Spec && (channels != 3 || !wavelengths.empty()))
        throw std::invalid_argument("RGB2Spec texture must contain three coefficient channels");
    // Written so that NaN is refused too: it is neither "none" nor in [0, 1].
    if (!(outside_spectral_value <= 1.0f))
        throw std::invalid_argument("texture outside-spectral fallback must lie in [0, 1]");
    // Only world-XY textures have their transform checked. For other mappings it is still stored,
    // hashed and compared, so textures that differ in nothing else get separate ids.
    if (mapping == FieldMapping::WorldXy) {
        if (wrap != FieldWrap::Clamp) throw std::invalid_argument("world-XY textures currently require clamp sampling");
        if (!std::all_of(world_to_texel.begin(), world_to_texel.end(), [](float c) { return std::isfinite(c); }))
            throw std::invalid_argument("world-to-texel coefficients must be finite");
    }

    // Textures that compare equal below must hash alike, or a duplicate would be missed. The
    // lengths of the lists are not hashed; the comparison settles those.
    TextureHash hash;
    for (std::int32_t v : {width, height, channels, mip_level_count, static_cast<std::int32_t>(mapping),
                           static_cast<std::int32_t>(filter), static_cast<std::int32_t>(wrap),
                           static_cast<std::int32_t>(representation)})
        hash.integer(v);
    hash.real(outside_spectral_value);
    for (float v : values) hash.real(v);
    for (float v : wavelengths) hash.real(v);
    for (std::uint8_t v : validity) hash.byte(v);
    for (float c : world_to_texel) hash.real(c);
    const std::uint64_t content_hash = hash.value();

    // A linear walk over the stored textures; the hash test spares most of them the comparison of
    // their texels.
    for (std::size_t id = 0; id < textures_.size(); ++id) {
        if (content_hashes_[id] != content_hash) continue;
        const Texture2DResource& t = textures_[id];
        // The order matters. Once sizes, channels and level count agree, the stored texture owns
        // exactly values.size() texels, and the equal wavelength count and validity presence bound
        // the other ranges, so none of the reads leaves its table. A NaN among the compared values
        // makes this false, and such a texture gets a new id each time.
        const bool same =
            t.width == width && t.height == height && t.channels == channels && t.mip_level_count == mip_level_count &&
            t.wavelength_count == static_cast<std::int32_t>(wavelengths.size()) && t.mapping == mapping &&
            t.filter == filter && t.wrap == wrap && t.representation == representation &&
            t.outside_spectral_value == outside_spectral_value && (t.validity_offset >= 0) == !validity.empty() &&
            same_elements(t.world_to_texel, world_to_texel.data(), 6) &&
            same_elements(texels_.data() + t.value_offset, values.data(), values.size()) &&
            (wavelengths.empty() ||
             same_elements(wavelengths_.data() + t.wavelength_offset, wavelengths.data(), wavelengths.size())) &&
            (validity.empty() || same_elements(validity_.data() + t.validity_offset, validity.data(), validity.size()));
        // Happens before the limits below are tested, so a known texture is still found when the
        // tables are full.
        if (same) return static_cast<std::int32_t>(id);
    }

    // Every offset and identifier must stay addressable by a 32-bit index.
    if (!fits_device_indexing(textures_.size(), 1))
        throw std::overflow_error("texture table exceeds native device indexing");
    if (!fits_device_indexing(texels_.size(), values.size()))
        throw std::overflow_error("texture value table exceeds native device indexing");
    if (!fits_device_indexing(wavelengths_.size(), wavelengths.size()))
        throw std::overflow_error("texture wavelength table exceeds native device indexing");
    if (!fits_device_indexing(validity_.size(), validity.size()))
        throw std::overflow_error("texture validity table exceeds native device indexing");

    Texture2DResource t;
    t.width = width;
    t.height = height;
    t.channels = channels;
    // Offsets are the table sizes before the append: with 12 floats already stored this texture
    // starts at 12. They must therefore be taken before the inserts below.
    t.value_offset = static_cast<std::int32_t>(texels_.size());
    // -1 marks an absent list, here and for validity; the duplicate search relies on the sign of
    // validity_offset to tell whether flags exist.
    t.wavelength_offset = wavelengths.empty() ? -1 : static_cast<std::int32_t>(wavelengths_.size());
    t.wavelength_count = static_cast<std::int32_t>(wavelengths.size());
    t.mapping = mapping;
    t.filter = filter;
    t.wrap = wrap;
    t.representation = representation;
    t.outside_spectral_value = outside_spectral_value;
    std::copy(world_to_texel.begin(), world_to_texel.end(), t.world_to_texel);
    t.mip_level_count = mip_level_count;
    t.validity_offset = validity.empty() ? -1 : static_cast<std::int32_t>(validity_.size());

    // Reserve everything first so that only the reservations can throw and a
    // failure leaves all arrays as they were.
    reserve_for_append(textures_, 1);
    reserve_for_append(content_hashes_, 1);
    reserve_for_append(texels_, values.size());
    reserve_for_append(wavelengths_, wavelengths.size());
    reserve_for_append(validity_, validity.size());

    // Taken before the push, so it is the index the new record is about to occupy.
    const auto id = static_cast<std::int32_t>(textures_.size());
    textures_.push_back(t);
    content_hashes_.push_back(content_hash);
    texels_.insert(texels_.end(), values.begin(), values.end());
    wavelengths_.insert(wavelengths_.end(), wavelengths.begin(), wavelengths.end());
    validity_.insert(validity_.end(), validity.begin(), validity.end());
    return id;
}

// Replaces each RGB triple by three coefficients in the same position, so the packed level layout
// and the validity flags carry over unchanged. Duplicates are detected on the coefficients: inputs
// that convert to the same ones share an id if their other settings match, whatever decode_srgb
// was.
std::int32_t FieldResourceRegistry::add_rgb_texture2d(
    std::int32_t width, std::int32_t height, const std::vector<float>& values, bool decode_srgb,
    const std::vector<float>& model_scale, const std::vector<float>& model_data, FieldMapping mapping,
    FieldFilter filter, FieldWrap wrap, float outside_spectral_value, const std::array<float, 6>& world_to_texel,
    std::int32_t mip_level_count, const std::vector<std::uint8_t>& validity) {
    const std::uint64_t texel_count = checked_packed_texel_count(width, height, mip_level_count);
    // Also guarantees whole triples, which the conversion loop needs when it reads i + 1 and i +
    // 2.
    if (!holds_exactly(values.size(), texel_count, 3))
        throw std::invalid_argument("RGB texture values must match all packed MIP levels * 3");
    // A resolution above 2^20 cannot be a real table, and bounding it keeps
    // 9 res^3 within 64 bits.
    const std::uint64_t res = model_scale.size();
    // The bound is tested before the product is formed. A scale of 64 entries needs 9 * 64 * 64 *
    // 64 = 2359296 data values.
    if (res < 2 || res > (1u << 20) || model_data.size() != 9 * res * res * res)
        throw std::invalid_argument("RGB2Spec model scale/data dimensions are invalid");
    for (std::size_t i = 0; i < model_scale.size(); ++i) {
        if (!std::isfinite(model_scale[i]) || (i > 0 && !(model_scale[i] > model_scale[i - 1])))
            throw std::invalid_argument("RGB2Spec model scale must be finite and increasing");
    }
    // Covers each sample, including those of texels flagged 0 in validity, and NaN fails both
    // comparisons.
    if (!std::all_of(values.begin(), values.end(), [](float v) { return v >= 0.0f && v <= 1.0f; }))
        throw std::invalid_argument("RGB texture samples must lie in [0, 1]");

    const Rgb2SpecModel model{model_scale, model_data};
    std::vector<float> coefficients(values.size());
    for (std::size_t i = 0; i < values.size(); i += 3) {
        const auto c = rgb_to_rgb2spec_coefficients(values[i], values[i + 1], values[i + 2], decode_srgb, model);
        std::copy(c.begin(), c.end(), coefficients.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Three channels and no wavelengths are what add_texture2d demands of this representation. It
    // also checks the validity list, the mapping and the fallback, which are not tested here.
    return add_texture2d(width, height, 3, coefficients, {}, mapping, filter, wrap, FieldRepresentation::Rgb2Spec,
                         outside_spectral_value, world_to_texel, mip_level_count, validity);
}

// Keeps at most one binding per pair of material and quantity. Ids are not checked here but in
// apply, so a binding may be set before its texture is added.
void FieldResourceRegistry::set_texture_binding(const MaterialTextureBinding& binding) {
    for (MaterialTextureBinding& held : texture_bindings_) {
        if (held.material_id == binding.material_id && held.quantity == binding.quantity) {
            // Overwritten in place, so the binding keeps its turn in the order in which apply
            // works.
            held = binding;
            return;
        }
    }
    texture_bindings_.push_back(binding);
}

// Resolves the bindings in order, changing the caller's tables but not the registry. Materials
// that share a property share its handles, so the later binding of a quantity wins. Checks run per
// binding, so an exception leaves the earlier ones applied. The tables should be freshly built: on
// a second run a component default would pick up the texture field set by the first.
void FieldResourceRegistry::apply(const std::vector<MaterialData>& materials, std::vector<FieldDescriptor>& descriptors,
                                  std::vector<CompiledOpticalProperty>& optical,
                                  std::vector<CompiledThermalProperty>& thermal) const {
    for (const MaterialTextureBinding& binding : texture_bindings_) {
        if (!table_has_entry(binding.material_id, materials.size()))
            throw std::invalid_argument("texture binding material is outside the material table");
        const std::int32_t p = materials[static_cast<std::size_t>(binding.material_id)].property_index;
        // The same index selects the optical and the thermal record, so it must lie within both
        // tables, whichever of the two the quantity belongs to.
        if (!table_has_entry(p, optical.size()) || !table_has_entry(p, thermal.size()))
            throw std::invalid_argument("texture binding property is outside the closure tables");
        if (!table_has_entry(binding.resource_id, textures_.size()))
            throw std::invalid_argument("texture binding references an invalid material or resource");

        CompiledOpticalProperty& o = optical[static_cast<std::size_t>(p)];
        CompiledThermalProperty& th = thermal[static_cast<std::size_t>(p)];
        // Points into the optical or thermal table. Only descriptors grows below, so the pointer
        // stays valid until the new handle is written through it.
        FieldHandle* slot = nullptr;
        switch (binding.quantity) {
            case FieldQuantity::Reflectance: slot = &o.reflectance; break;
            case FieldQuantity::BackReflectance: slot = &o.back_reflectance; break;
            case FieldQuantity::Transmittance: slot = &o.transmittance; break;
            case FieldQuantity::AbsorptionPartition: slot = &o.absorption_partition; break;
            case FieldQuantity::RpvRho0: slot = &o.rpv_rho0; break;
            case FieldQuantity::RpvK: slot = &o.rpv_k; break;
            case FieldQuantity::RpvTheta: slot = &o.rpv_theta; break;
            case FieldQuantity::RpvRhoC: slot = &o.rpv_rho_c; break;
            case FieldQuantity::Emissivity: slot = &th.emissivity; break;
            case FieldQuantity::Temperature: slot = &th.temperature; break;
            // Quantities without a handle in either record, such as AbsorbedPar or TurbidState,
            // end here, before a descriptor is appended for them.
            default: throw std::invalid_argument("texture binding quantity is not a Property parameter");
        }

        const FieldValueType value_type = texture_binding_value_type(binding.quantity);
        // Up to two descriptors are appended below; handles are 32-bit.
        if (!fits_device_indexing(descriptors.size(), 2))
            throw std::overflow_error("field descriptor table exceeds native device indexing");

        FieldHandle fallback = kNoField;
        if (binding.fallback_kind == TextureFallbackKind::ComponentDefault) {
            // Read before the handle is overwritten below; afterwards the field the property had
            // would be lost.
            const FieldHandle h = *slot;
            if (!table_has_entry(h, descriptors.size()))
                throw std::invalid_argument(
                    "component-default texture fallback requires an existing constant Property field");
            fallback = h;
        } else if (binding.fallback_kind == TextureFallbackKind::Explicit) {
            // The fallback goes in ahead of the texture that refers to it: with 10 descriptors it
            // becomes 10 and the texture 11. Its index of -1 marks a value held inline.
            fallback = static_cast<FieldHandle>(descriptors.size());
            descriptors.push_back(FieldDescriptor{kFieldKindConstant, value_type, binding.quantity, -1, 1,
                                                  binding.fallback_value, kNoField});
        }

        // Must be read after the fallback was appended, or it would name the fallback instead of
        // the texture.
        const auto handle = static_cast<FieldHandle>(descriptors.size());
        descriptors.push_back(FieldDescriptor{kFieldKindTexture, value_type, binding.quantity, binding.resource_id,
                                              textures_[static_cast<std::size_t>(binding.resource_id)].channels, 0.0f,
                                              fallback});
        *slot = handle;
        // A temperature texture replaces the sunlit and shaded fields as well and switches the
        // split off; otherwise those two handles would still name the earlier fields.
        if (binding.quantity == FieldQuantity::Temperature) {
            th.temperature_sunlit = handle;
            th.temperature_shaded = handle;
            th.split_sunlit_shaded = 0;
        }
    }
}

// Ids start again at 0 afterwards, so ids handed out earlier must not be used any more. Bindings
// go too, since they refer to textures by those ids.
void FieldResourceRegistry::clear() {
    textures_.clear();
    content_hashes_.clear();
    texels_.clear();
    wavelengths_.clear();
    validity_.clear();
    texture_bindings_.clear();
}

}  // namespace tarn
