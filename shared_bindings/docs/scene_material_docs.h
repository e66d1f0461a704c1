/*
 * Holds the help texts for the optical side of a scene, which is built around one flat table of
 * spectral values. Materials store an offset into it, and the band count gives the length of each
 * block, so the count, the offsets and the table layout have to agree. Textures are stored
 * separately and take over single quantities of a material through a binding, with a fallback
 * where they have no value. The usual path is band count, table, materials, textures, bindings and
 * then a build, which compiles the materials; later changes of values alone can overwrite the
 * table in place.
 */
#pragma once
// Docstrings of the scene methods for the band count, materials, textures
// and the spectral parameter table, shared by the three scene classes.

namespace tarn::bindings::docs {

// The count is the stride between blocks, so changing it moves each block after the first. A
// material at offset 0 finds its block 1 at entry 2 with 2 bands and at entry 3 with 3 bands. The
// table therefore has to be laid out and uploaded again, and the offsets worked out anew, whenever
// the count changes.
inline constexpr const char* kSetNumBandsDoc = R"doc(Set the number of spectral bands: every spectral block in the table has this many values.

Takes effect at the next build() (until then simulations refuse materials compiled for the old
count; _trace_vulkan compiles them again for its next simulation); clear_for_reuse() resets it.
Positional only on _trace_optix.
Args:
    num_bands: bands per block (1 on a new scene), at least 1 on _trace_optix; 0 is taken on
        _trace_embree and _trace_vulkan (no bands: materials compile to no optics, as after
        clear_for_reuse()).
Raises:
    ValueError: below 1 on _trace_optix, negative elsewhere.)doc";

// As an example of the block rule, a "surface.diffuse_transmitter" at offset 10 with 4 bands reads
// its reflectance from 10 to 13, back reflectance from 14 to 17 and transmittance from 18 to 21;
// transmittance in band 2 is at 10 + 2 * 4 + 2 = 20. For energy_policy 1, take reflectance 0.7,
// back reflectance 0.5 and transmittance 0.5: the sums are 1.2 and 1.0, so all three are divided
// by 1.2, giving about 0.583, 0.417 and 0.417, and the front side then sums to 1.
inline constexpr const char* kAddMaterialDoc = R"doc(Add a material; return its material id (0, 1, ... in call order).

A material reads blocks of num_bands values from the spectral table, starting at offset: block k
holds band b at offset + k * num_bands + b. Use type 14 with a registered surface:
    "surface.lambertian": block 0 reflectance of both faces (in thermal mode: emissivity).
    "surface.diffuse_transmitter": blocks reflectance, back reflectance, transmittance (leaves).
    "surface.rpv": blocks rho0, k, theta, rho_c of the RPV model.
    "surface.water": blocks diffuse reflectance, upwind and crosswind slope variances, wind
        azimuth (degrees), refractive index.
Types 0 (Lambertian), 13 (diffuse transmitter) and 1 (RPV) compile as the matching surface, but
only the leaf transport (run_turbid_leaf_rrt) reads them so: the image, BRF, photon and LiDAR
runs scatter light on type 14 alone, and there a material of another type is a black surface on
the CPU and OptiX modules and is refused by the Vulkan module. Any other material has no optics
(a black surface): other types are stored as passed and compile to none. In thermal mode
(set_thermal_mode) a material
emits where block 0 is read as its emissivity and scalar_params[2] is its temperature in K
(scalar_params[3] and [4], when both are positive, the sunlit and shaded temperatures in K).
Under the field-program profile "constant" (no textures) every type-14 surface emits so, a
"surface.diffuse_transmitter" leaf too (its reflectance block then holds the emissivity);
otherwise, and of the other types, only Lambertian materials emit. A material without a temperature of its own (scalar_params[2] > 0) emits nothing, even where
temperatures were published (set_primitive_temperatures replaces the value only where one exists).
Args:
    type: material type (14 registered surface; 0, 1, 13 as above; others have no optics).
    offset: index of the material's first value in the spectral table (negative: no optics).
    scalar_params: list of up to 8 numbers (entries beyond the eighth are ignored), stored as
        passed; a temperature (entries 2 to 4) of 0 K or below, or NaN, emits nothing, and one
        above 1e9 K (infinity included), the hottest that emits, is refused by the run that
        reads it (ValueError naming the material).
    energy_policy: where reflectance plus transmittance exceeds 1: 1 divides the three values
        by the larger sum; any other value (0 by convention) leaves the material without optics
        in that band: images, photon maps and LiDAR see a black surface there, while the
        multiband energy balance and the leaf transport, whose results would be NaN, raise
        ValueError when a mesh or medium of the scene uses the material.
    surface_id: the registered surface of type 14; must be empty for any other type.
Returns:
    int, the material id, used by add_mesh and bind_material_texture.
Raises:
    ValueError: an unknown surface_id for type 14 ("unknown built-in Surface identifier: ..."),
        a surface_id given with another type.
    RuntimeError: a scalar parameter that is not a number.)doc";

// In level 0, channel c of texel (i, j) is at (j * width + i) * channels + c. Rounding up, a 5 x 3
// texture has levels of 5 x 3, 3 x 2, 2 x 1 and 1 x 1, 24 texels in all. For a plane that does not
// start at 0, 10 columns over x from 100 to 120 take c0 = 0.5 and c2 = -50.5, so x = 101 gives tu
// = 0, the centre of column 0. The 0.2875 of the example arises because even columns and rows then
// cover 0.375 of each side and odd ones 0.625: the 0.1 texels fill 0.53125 of the plane.
inline constexpr const char* kAddTexture2dDoc = R"doc(Add a 2-D texture of spectral samples; return its texture id (bind it with bind_material_texture).

Values run level by level (MIP level 0 first, each level half the size, rounded up), row by
row, x fastest, the channel values of a texel together.

Where texels sit: texel (i, j) of level 0 (column i, row j) is centred on texel coordinates
(tu, tv) = (i, j) and so covers tu in [i - 0.5, i + 0.5). Nearest filtering reads the texel of
the nearest centre, bilinear blends the four around the point; past the first or last centre the
edge texels are read (clamp).
    mapping 1 (world x, y): tu = c0 x + c1 y + c2 and tv = c3 x + c4 y + c5 (world_to_texel; x
        and y in metres); row j lies where tv = j. W columns of equal width over [x0, x0 + a]
        take c0 = W / a and c2 = -W x0 / a - 0.5 (the rows likewise with c4 and c5).
    mapping 0 (the mesh's texture coordinates u, v): tu = (W - 1) u and tv = (H - 1) (1 - v),
        u and v clamped to [0, 1] under wrap 0. Column 0 is centred on u = 0 and column W - 1
        on u = 1, so over u in [0, 1] the edge columns are half as wide as the others; row 0
        lies at v = 1, row H - 1 at v = 0. Coordinates from -0.5 / (W - 1) to 1 + 0.5 / (W - 1)
        make every column equally wide under wrap 0 (v likewise for the rows).
    Example: a 4 x 4 checkerboard of 0.1 and 0.5 (0.1 at texel (0, 0)) as the reflectance of the
        plane [0, 2] x [0, 2] m, nearest filter, wrap 0, sun at the zenith.
        world_to_texel (2, 0, -0.5, 0, 2, -0.5) centres column i on x = 0.25 + 0.5 i: every
        texel covers 0.5 x 0.5 m, row 0 along the -y edge, and a nadir image and BRF give the
        mean 0.3. With (2, 0, 0, 0, 2, 0) column i is centred on x = 0.5 i: column 0 covers
        x in [0, 0.25], column 3 [1.25, 2], and they give 0.2875. Mapping 0 with (u, v) =
        (x / 2, y / 2) centres the columns on x = 0, 2/3, 4/3 and 2 (1/3, 2/3, 2/3 and 1/3 m
        wide) and row 0 on y = 2, the +y edge; (u, v) = (2 x / 3 - 1/6, 2 y / 3 - 1/6), from
        -1/6 to 7/6 over the plane, makes every texel 0.5 m wide, row 0 over y in [1.5, 2].
Args:
    width, height: texels of level 0.
    channels: values per texel; each channel is the value at one wavelength, or a single channel
        is band-independent.
    values: float32, flat, width * height * channels values for one level (all levels' texels
        times channels in all).
    wavelengths: float32, flat: one wavelength in nm per channel, positive and increasing (empty
        or one for a single channel).
    mapping: 0 mesh texture coordinates (the mesh needs texcoords), 1 world x, y.
    filter: 0 nearest, 1 bilinear, 2 trilinear (across MIP levels from the ray footprint).
    wrap: 0 clamp, 1 repeat (world x, y mapping accepts only clamp: another wrap is a
        ValueError here).
    Other mapping, filter and wrap values are stored as passed, but no program renders them:
    once such a texture is bound, every run that reads material fields (image, BRF, forward,
    flux, LiDAR, the multiband energy balance, the leaf transport, and the processes that check
    the field-program requirements) refuses the scene on every module with RuntimeError "Field
    program requirement mismatch: selected artifact coverage is missing an exact requirement.
    No fallback was performed." (or "compiler and native mappings differ", filters, wraps, when
    the requirements do not list the value). The four-component classification and the
    single-band energy balance read no material field and run.
    outside_spectral_value: value in [0, 1] for wavelengths outside the texture's range; negative
        for none (the fallback of the binding applies).
    world_to_texel: None or 6 floats c0..c5: a world point (x, y) in metres maps to level-0 texel
        coordinates tu = c0 x + c1 y + c2, tv = c3 x + c4 y + c5 (mapping 1; see above); None
        means (1, 0, 0, 0, 1, 0), which centres texel (i, j) on the point (i, j).
    mip_level_count: stored MIP levels, at least 1.
    validity: None, or uint8 flat, one 0/1 per texel of all levels (0: no value there).
    On _trace_optix validity, mip_level_count and world_to_texel come in that order.
Returns:
    int, the texture id (an identical texture already stored returns its id).
Raises:
    ValueError: sizes that do not match, bad wavelengths, coefficients or mask values.)doc";

// The sigmoid keeps the result between 0 and 1 whatever the coefficients, as a reflectance needs:
// x = 0 gives 0.5, x = 1 about 0.854, and large negative x tends to 0. The two table arrays must
// match in size: a model_scale of 2 values goes with 9 * 8 = 72 coefficients, one of 64 values
// with 2359296. Wavelengths beyond 360 to 830 nm are governed by outside_spectral_value, so set
// it, or a fallback in the binding, when bands lie in the infrared.
inline constexpr const char* kAddRgbTexture2dDoc = R"doc(Add a 2-D RGB texture turned into spectra by an RGB-to-spectrum table; return its texture id.

Each texel's RGB becomes three sigmoid-polynomial coefficients through the model table; the
value at wavelength l (nm, 360 to 830) is then 0.5 x / sqrt(x^2 + 1) + 0.5 with
x = (c0 l + c1) l + c2. Texel order as in add_texture2d.
Args:
    width, height: texels of level 0.
    values: float32, flat, 3 values (R, G, B in [0, 1]) per texel of all stored levels.
    decode_srgb: True when the values are sRGB-encoded (decoded to linear first).
    model_scale: float32, flat, the table's res >= 2 scale values.
    model_data: float32, flat, 9 * res^3 coefficients of the RGB-to-spectrum table.
    mapping, filter, wrap, outside_spectral_value, world_to_texel, mip_level_count, validity:
        as in add_texture2d (the same order rule on _trace_optix).
Returns:
    int, the texture id.
Raises:
    ValueError: sizes that do not match, bad table, coefficients or mask values.)doc";

// A material holds one binding per quantity, so binding reflectance twice keeps the second
// texture, while reflectance and transmittance can be bound side by side. The fallback comes into
// play for texels masked by validity and for wavelengths outside the texture's range when its
// outside_spectral_value is negative. Kind 1 still reads the material's own block, so its offset
// and table entries must remain valid although a texture is bound. The texture must exist at the
// time of the call, whereas the material id is checked at the build.
inline constexpr const char* kBindMaterialTextureDoc = R"doc(Make a texture supply one quantity of a material (replacing an earlier binding of it).

Args:
    material_id: the material (add_material).
    quantity: 1 reflectance, 2 back reflectance, 3 transmittance, 4 emissivity, 5 temperature
        (K), 6 absorption partition, 10 RPV rho0, 11 RPV k, 12 RPV theta, 13 RPV rho_c.
    resource_id: the texture (add_texture2d, add_rgb_texture2d).
    fallback_kind: where the texture has no value: 0 none (no closure there), 1 the material's
        own value, 2 fallback_value.
    fallback_value: the explicit fallback, finite and in the quantity's range (temperature > 0 K,
        RPV k in [0, 2], RPV theta in (-1, 1), others in [0, 1]).
Raises:
    ValueError: an unknown texture, a quantity that cannot be textured, a bad fallback. A
        material id beyond the materials is refused by build().)doc";

// Offsets stored earlier are kept as numbers, so after a replacement they read whatever now lies
// at those positions; keep the layout or set the offsets again. A layout for 3 bands could be the
// sun at 0 to 2, a uniform sky at 3 to 5 and a leaf with three blocks at 6 to 14, which makes 15
// values.
inline constexpr const char* kUploadSpectralParamsDoc = R"doc(Replace the spectral parameter table: every spectral value of the scene, in one flat array.

Materials, the sun (set_emitter), the skies and homogeneous media point into it by offset; each
reads blocks of num_bands values. Units are the caller's: give the sun's irradiance (e.g.
W m-2 nm-1, on a plane normal to the sun) and sky radiance (W m-2 sr-1 nm-1) consistently, and
optical properties as fractions in [0, 1]. A simulation refuses an offset whose blocks reach
past the end of the table (IndexError).
Args:
    parameters: float32 array of finite values (positional only on _trace_embree and _trace_optix,
        where it must be one-dimensional; any shape is read in C order on _trace_vulkan).
Raises:
    ValueError: a non-finite value, a table too large for the device.)doc";

// The length is kept so that stored offsets go on pointing at the same blocks. With a table of 15
// values, 3 values at offset 12 fill entries 12 to 14, while 4 values there would pass the end and
// raise IndexError. This is also the way to change the sun's irradiance on a built _trace_optix
// scene without another build, as kSetEmitterDoc describes.
inline constexpr const char* kUpdateSpectralParamsDoc = R"doc(Overwrite part of the spectral table from offset on, keeping its length.

Args:
    offset: index of the first value to overwrite.
    parameters: float32 values, written to offset .. offset + len - 1 (positional only on
        _trace_optix, where they must be one-dimensional).
Raises:
    IndexError: the range lies outside the uploaded table.
    RuntimeError: no table was uploaded (_trace_optix).)doc";

}  // namespace tarn::bindings::docs
