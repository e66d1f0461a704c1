#pragma once
// Field descriptors and the enumerations that describe a field. These records
// are copied word for word into device buffers, so each is a fixed run of
// 32-bit words and refers to other records only by 32-bit indices.

#include <cstddef>
#include <cstdint>

namespace tarn {

enum class FieldValueType : std::int32_t {
    Scalar = 0,
    Spectral = 1,
};

// Value 0 is not a quantity. The field-program contract reads these values
// as bit positions, so they must never be renumbered.
enum class FieldQuantity : std::int32_t {
    Reflectance = 1,
    BackReflectance = 2,
    Transmittance = 3,
    Emissivity = 4,
    Temperature = 5,
    AbsorptionPartition = 6,
    FluorescenceYield = 7,
    FluorescenceSpectrum = 8,
    AbsorbedPar = 9,
    RpvRho0 = 10,
    RpvK = 11,
    RpvTheta = 12,
    RpvRhoC = 13,
    WaterDiffuseReflectance = 14,
    WaterSlopeVarianceUpwind = 15,
    WaterSlopeVarianceCrosswind = 16,
    WaterWindAzimuth = 17,
    WaterRefractiveIndex = 18,
    TurbidState = 19,
};

enum class FieldMapping : std::int32_t {
    MeshUv = 0,
    WorldXy = 1,
};

enum class FieldFilter : std::int32_t {
    Nearest = 0,
    Bilinear = 1,
    Trilinear = 2,
};

enum class FieldWrap : std::int32_t {
    Clamp = 0,
    Repeat = 1,
};

enum class FieldRepresentation : std::int32_t {
    SpectralSamples = 0,
    Rgb2Spec = 1,
};

enum class TextureFallbackKind : std::int32_t {
    None = 0,
    ComponentDefault = 1,
    Explicit = 2,
};

// Kinds of FieldDescriptor::kind.
inline constexpr std::int32_t kFieldKindConstant = 0;
inline constexpr std::int32_t kFieldKindTexture = 1;
inline constexpr std::int32_t kFieldKindStateField = 2;

// A field is named by its index in the scene's descriptor table; -1 names none.
using FieldHandle = std::int32_t;
inline constexpr FieldHandle kNoField = -1;

struct FieldDescriptor {
    std::int32_t kind = kFieldKindConstant;
    FieldValueType value_type = FieldValueType::Scalar;
    FieldQuantity quantity = FieldQuantity::Reflectance;
    // Constant: offset into the spectral parameter table (-1 inline); texture:
    // texture id; state field: state resource id.
    std::int32_t index = -1;
    // Constant: value count; texture: channel count; state field: band count.
    std::int32_t count = 0;
    float inline_value = 0.0f;
    FieldHandle fallback = kNoField;  // constant used where a texture gives no value
};
static_assert(sizeof(FieldDescriptor) == 28);
static_assert(offsetof(FieldDescriptor, quantity) == 8 && offsetof(FieldDescriptor, inline_value) == 20 &&
              offsetof(FieldDescriptor, fallback) == 24);

// A texture bound to a material quantity drives a scalar field for the
// temperature and a spectral field for every other quantity.
constexpr FieldValueType texture_binding_value_type(FieldQuantity quantity) {
    return quantity == FieldQuantity::Temperature ? FieldValueType::Scalar : FieldValueType::Spectral;
}

struct MaterialTextureBinding {
    std::int32_t material_id = 0;
    FieldQuantity quantity = FieldQuantity::Reflectance;
    std::int32_t resource_id = 0;
    TextureFallbackKind fallback_kind = TextureFallbackKind::None;
    float fallback_value = 0.0f;
};
static_assert(sizeof(MaterialTextureBinding) == 20);
static_assert(offsetof(MaterialTextureBinding, resource_id) == 8 &&
              offsetof(MaterialTextureBinding, fallback_value) == 16);

}  // namespace tarn
