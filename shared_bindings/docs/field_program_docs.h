/*
 * Holds one complete docstring as a compile-time constant, so that each binding that registers the
 * method can show the same text.
 */
#pragma once
// Docstring of set_field_program_requirements, the same on the three scene
// classes.

namespace tarn::bindings::docs {

// The raw literal keeps its line breaks and quotes verbatim, so anything typed between the
// delimiters, a code comment included, shows up in help(). The sets described as 1 << v combine by
// OR: textures using filters 0 (nearest) and 2 (trilinear) give 1 | 4 = 5, and that 2 also calls
// for requires_footprint. The models flags are listed as masks instead: diffuse surfaces with
// water give 0x1 | 0x10 = 0x11, while 0x8 stands alone. The quoted limit 18446744073709551615 is
// 2**64 - 1, so the message and the range must change together.
inline constexpr const char* kSetFieldProgramRequirementsDoc = R"doc(Store the host compiler's field-program requirements for this scene (needed to simulate).

Every simulation derives the same record from the built scene and refuses a scene without one,
or with one that differs from the scene or that its native program does not cover: RuntimeError
"Field program requirement mismatch: <detail>. No fallback was performed." A bit set holds bit
1 << v for each enumeration value v that occurs.
Args:
    workflow: "optical_surface" (backward images, BRF, four-component), "optical_flux" (forward
        and flux), "lidar", "thermal_surface", "energy_balance" or "sif".
    profile: "constant" (no texture bound), "sampled" (textures of spectral samples),
        "reconstructed" (an RGB texture) or "state" (process-published fields take part).
    value_types: bits of the field value types (0 scalar, 1 spectral).
    representations: bits of the bound textures' representations (0 spectral samples, 1 RGB).
    mappings: bits of their mappings (0 mesh UV, 1 world x, y).
    filters: bits of their filters (0 nearest, 1 bilinear, 2 trilinear).
    wraps: bits of their wraps (0 clamp, 1 repeat).
    quantities: bits of the material quantities driven by a texture (see bind_material_texture).
    models: 0x1 diffuse surfaces and vegetation media, 0x2 RPV, 0x4 thermal surfaces (thermal
        workflows), 0x10 water; 0x8 alone when none of these occurs.
    domains: 0x1 mesh surfaces, 0x2 turbid media.
    requires_footprint: True when a bound texture uses the trilinear filter.
    semantic_version: version of the contract's meaning (1).
    identity_sha256: the compiler's SHA-256 identity, 64 hexadecimal digits.
Raises:
    RuntimeError: an unknown workflow or profile, an identity that is not 64 hexadecimal digits
        (the previous record is kept).
    OverflowError: a negative or too large bit set (past 2**64 - 1) or version (past
        2**32 - 1), the message naming it and its range ("models must be an integer in
        [0, 18446744073709551615]").
    TypeError: a bit set or version that is not an integer (a float too: "models must be an
        integer, not float").)doc";

}  // namespace tarn::bindings::docs
