// The processor's field evaluation over the field tables a pass uploads: band
// and inline constants, per-primitive process state (directly or by adapter
// slot), textures (nearest and bilinear filtering, wrap, MIP selection from the
// ray footprint, spectral samples and RGB2Spec sigmoid coefficients) with their
// constant fallbacks, and the optical closure of a compiled property, rule for
// rule. A value that cannot be produced is "not found"; a found value is
// always finite.
//
// Invalid texels arrive as NaN in the texel table (the validity bytes are not
// uploaded), so a NaN texel counts as a masked one: bilinear filtering leaves
// it out and renormalises the remaining weights. (The host sends a caller's
// own NaN texel values as infinities, which read as no value.)
//
// Needs, before inclusion:
// - the binding numbers FIELD_DESCRIPTOR_BINDING (GpuFieldDescriptor),
//   FIELD_TEXTURE_BINDING (GpuTexture2DResource), FIELD_TEXEL_BINDING (texel
//   values), FIELD_WAVELENGTH_BINDING (texture wavelengths),
//   STATE_ENTRY_BINDING (GpuStateFieldEntry), STATE_VALUE_BINDING (state
//   values) and STATE_SLOT_BINDING (the six adapter slot handles);
// - registered_surfaces.glsl, before this file, for field_optical_closure
//   (without it the includer builds its closures from the values that
//   read_fields gives for optical_field_reads);
// - `float spectral_value(int index)` and `int spectral_table_size()`, the
//   spectral parameter table without the band wavelengths after it.

struct GpuFieldDescriptor {
    int kind;      // 0 constant, 1 texture, 2 state field
    int spectral;  // FieldValueType: 0 scalar, 1 spectral
    int quantity;
    int index;     // parameter offset (-1 inline), texture or state resource
    float count;
    float inline_value;
    float fallback;  // constant descriptor used where a texture gives nothing, -1 none
    uint reserved;
};

struct GpuTexture2DResource {
    int width, height, channels, value_offset;
    int wavelength_offset, wavelength_count;
    int mapping, filter_mode, wrap, representation;
    float outside_spectral_value;
    int mip_level_count;
    vec4 world_to_texel_u;  // u = c0 x + c1 y + c2
    vec4 world_to_texel_v;  // v = c3 x + c4 y + c5
};

#include "optical_property.glsl"
#include "table_entry.glsl"

struct GpuStateFieldEntry {
    int value_type, quantity, domain, value_layout;
    int value_offset, element_count, band_count, reserved;
};

layout(std430, set = 0, binding = FIELD_DESCRIPTOR_BINDING) readonly buffer FieldDescriptors {
    GpuFieldDescriptor field_descriptors[];
};
layout(std430, set = 0, binding = FIELD_TEXTURE_BINDING) readonly buffer FieldTextures {
    GpuTexture2DResource field_textures[];
};
layout(std430, set = 0, binding = FIELD_TEXEL_BINDING) readonly buffer FieldTexels { float field_texels[]; };
layout(std430, set = 0, binding = FIELD_WAVELENGTH_BINDING) readonly buffer FieldWavelengths {
    float field_wavelengths[];
};
layout(std430, set = 0, binding = STATE_ENTRY_BINDING) readonly buffer StateEntries {
    GpuStateFieldEntry state_entries[];
};
layout(std430, set = 0, binding = STATE_VALUE_BINDING) readonly buffer StateValues { float state_values[]; };
layout(std430, set = 0, binding = STATE_SLOT_BINDING) readonly buffer StateSlots { int state_slots[6]; };

const int kFieldConstant = 0;
const int kFieldTexture = 1;
const int kFieldState = 2;
const int kFieldScalar = 0;
const int kFieldSpectral = 1;
const int kQuantityReflectance = 1;
const int kQuantityBackReflectance = 2;
const int kQuantityTransmittance = 3;
const int kQuantityTemperature = 5;
const int kQuantityRpvRho0 = 10;
const int kQuantityWaterDiffuse = 14;
const int kQuantityWaterRefractiveIndex = 18;
const int kMappingMeshUv = 0;
const int kMappingWorldXy = 1;
const int kWrapClamp = 0;
const int kWrapRepeat = 1;
const int kFilterNearest = 0;
const int kFilterTrilinear = 2;
const int kRepresentationSamples = 0;
const int kRepresentationRgb2Spec = 1;

// The shading point as the evaluators read it.
struct FieldContext {
    vec3 position;  // world-XY textures read x and y
    vec2 uv;
    vec2 duv_dx, duv_dy;    // (du, dv) along the two screen axes; zero: no footprint
    vec2 dpdx_xy, dpdy_xy;  // world (dx, dy) along them
    int primitive_id;         // within its mesh
    int global_primitive_id;  // over all instances; state fields use it when set
    int band;
    float wavelength_nm;
    bool has_uv;
    bool is_back_face;
};

FieldContext field_context_at(vec3 position, int band, float wavelength_nm) {
    FieldContext c;
    c.position = position;
    c.uv = c.duv_dx = c.duv_dy = c.dpdx_xy = c.dpdy_xy = vec2(0.0);
    c.primitive_id = c.global_primitive_id = -1;
    c.band = band;
    c.wavelength_nm = wavelength_nm;
    c.has_uv = false;
    c.is_back_face = false;
    return c;
}

// ---- found values ----

struct FieldValue {
    float value;
    bool found;
};

FieldValue field_none() { return FieldValue(0.0, false); }
// Found only when finite: reading a NaN or an infinity counts as no value.
FieldValue field_of(float v) { return (isnan(v) || isinf(v)) ? field_none() : FieldValue(v, true); }

bool field_handle_valid(int handle) { return table_has_entry(handle, field_descriptors.length()); }

// ---- constants ----

FieldValue evaluate_constant_field(GpuFieldDescriptor d, int component) {
    const int count = int(d.count);
    if (d.kind != kFieldConstant || !table_has_entry(component, count)) return field_none();
    if (d.index < 0) return count == 1 ? field_of(d.inline_value) : field_none();
    // The whole block [index, index + count) must lie in the table.
    if (!table_has_block(d.index, count, spectral_table_size())) return field_none();
    return field_of(spectral_value(d.index + component));
}

// A one-value constant serves every band.
FieldValue evaluate_constant_field_at_band(GpuFieldDescriptor d, FieldContext c) {
    return evaluate_constant_field(d, int(d.count) == 1 ? 0 : c.band);
}

FieldValue lookup_constant_field_value(int handle, FieldContext c, int value_type, int quantity) {
    if (!field_handle_valid(handle)) return field_none();
    const GpuFieldDescriptor d = field_descriptors[handle];
    if (d.spectral != value_type || d.quantity != quantity) return field_none();
    return evaluate_constant_field_at_band(d, c);
}

// ---- per-primitive state ----

FieldValue evaluate_state_field(GpuFieldDescriptor d, FieldContext c, int value_type, int quantity) {
    if (d.kind != kFieldState || d.spectral != value_type || d.quantity != quantity) return field_none();
    if (!table_has_entry(d.index, state_entries.length())) return field_none();
    const GpuStateFieldEntry r = state_entries[d.index];
    if (r.value_type != value_type || r.quantity != quantity || r.domain != 0) return field_none();
    if (r.element_count <= 0 || r.band_count <= 0 || r.value_offset < 0 || int(d.count) != r.band_count)
        return field_none();
    // off + E x B <= L, asked without forming the product: the offset lies
    // in the table, and the E elements among the whole rows of B values
    // after it.
    const int size = state_values.length();
    if (!table_has_block(r.value_offset, 0, size) ||
        !table_has_block(0, r.element_count, (size - r.value_offset) / r.band_count))
        return field_none();
    const int element = c.global_primitive_id >= 0 ? c.global_primitive_id : c.primitive_id;
    const int component = value_type == kFieldSpectral ? c.band : 0;
    if (!table_has_entry(element, r.element_count) || !table_has_entry(component, r.band_count)) return field_none();
    const int at = r.value_layout == 0 ? r.value_offset + element * r.band_count + component
                                 : r.value_offset + component * r.element_count + element;
    return field_of(state_values[at]);
}

// The descriptor handle of adapter slot `slot` (0 temperature, 1 APAR, 2
// absorption partition, 3 fluorescence yield, 4 and 5 the SIF faces), -1 none.
int process_state_handle(int slot) { return table_has_entry(slot, 6) ? state_slots[slot] : -1; }

// ---- textures ----

int next_mip_extent(int extent) { return extent > 1 ? extent / 2 + extent % 2 : 1; }

// Size and first texel value of one level; false when it cannot exist.
// Textures come checked from the registry, so their offsets fit the texel
// table's 32-bit index.
bool locate_texture_level(GpuTexture2DResource t, int level, out int w, out int h, out int offset) {
    w = t.width;
    h = t.height;
    int before = 0;
    for (int j = 0; j < level; ++j) {
        if (w == 1 && h == 1) {
            before += level - j;  // every further level is 1 x 1 too
            break;
        }
        before += w * h;
        w = next_mip_extent(w);
        h = next_mip_extent(h);
    }
    offset = t.value_offset + before * t.channels;
    return w > 0 && h > 0 && offset >= 0;
}

// Continuous texel coordinates of the level; false when the mapping, wrap or
// context cannot address it.
bool texel_coordinates(GpuTexture2DResource t, FieldContext c, int level, int w, int h, out float x, out float y) {
    x = y = 0.0;
    const float max_x = float(w - 1), max_y = float(h - 1);
    if (t.mapping == kMappingMeshUv) {
        if (!c.has_uv) return false;
        const float u = c.uv.x, v = c.uv.y;
        float us, vs;
        if (t.wrap == kWrapRepeat) {
            us = u - floor(u);
            vs = 1.0 - (v - floor(v));
        } else if (t.wrap == kWrapClamp) {
            if (isnan(u) || isnan(v)) return false;
            us = clamp(u, 0.0, 1.0);
            vs = v < 0.0 ? 1.0 : (v > 1.0 ? 0.0 : 1.0 - v);  // row 0 is the top edge, v = 1
        } else {
            return false;
        }
        if (isnan(us) || isinf(us) || isnan(vs) || isinf(vs)) return false;
        x = clamp(max_x * us, 0.0, max_x);
        y = clamp(max_y * vs, 0.0, max_y);
        return true;
    }
    if (t.mapping == kMappingWorldXy) {
        if (t.wrap != kWrapClamp) return false;
        const vec4 a = t.world_to_texel_u, b = t.world_to_texel_v;
        const float px = c.position.x, py = c.position.y;
        precise const float tu = a.x * px + a.y * py + a.z;
        precise const float tv = b.x * px + b.y * py + b.z;
        const float scale = ldexp(1.0, level);
        precise const float xs = (tu + 0.5) / scale - 0.5;
        precise const float ys = (tv + 0.5) / scale - 0.5;
        if (isnan(xs) || isnan(ys)) return false;
        x = clamp(xs, 0.0, max_x);
        y = clamp(ys, 0.0, max_y);
        return true;
    }
    return false;
}

FieldValue sample_texture_channel_level(GpuTexture2DResource t, FieldContext c, int channel, int level) {
    if (!table_has_entry(level, t.mip_level_count) || !table_has_entry(channel, t.channels)) return field_none();
    int w, h, offset;
    if (!locate_texture_level(t, level, w, h, offset)) return field_none();
    float x, y;
    if (!texel_coordinates(t, c, level, w, h, x, y)) return field_none();
    if (!table_has_block(offset, w * h * t.channels, field_texels.length())) return field_none();
    const int base = offset;
    if (t.filter_mode == kFilterNearest) {
        const int i = min(int(x + 0.5), w - 1), j = min(int(y + 0.5), h - 1);
        return field_of(field_texels[base + (j * w + i) * t.channels + channel]);  // NaN: invalid texel
    }
    // Bilinear within the level. A neighbour of zero weight is not read, so
    // an invalid texel beside an exact texel centre does not spoil it.
    const int i0 = int(floor(x)), j0 = int(floor(y));
    const int i1 = i0 + 1 < w ? i0 + 1 : i0;
    const int j1 = j0 + 1 < h ? j0 + 1 : j0;
    const float fx = x - float(i0), fy = y - float(j0);
    const int is[4] = int[4](i0, i1, i0, i1);
    const int js[4] = int[4](j0, j0, j1, j1);
    precise const float ws[4] = float[4]((1.0 - fx) * (1.0 - fy), fx * (1.0 - fy), (1.0 - fx) * fy, fx * fy);
    precise float sum = 0.0;
    precise float weight = 0.0;
    bool skipped = false;
    for (int k = 0; k < 4; ++k) {
        if (!(ws[k] > 0.0)) continue;
        const float texel = field_texels[base + (js[k] * w + is[k]) * t.channels + channel];
        if (isnan(texel)) {
            skipped = true;
            continue;
        }
        sum += ws[k] * texel;
        weight += ws[k];
    }
    if (!skipped) return field_of(sum);
    if (!(weight > 0.0)) return field_none();
    return field_of(sum / weight);
}

// Level 0, unless the texture is trilinear with several levels: then the two
// levels around log2 of the footprint's length in level-0 texels, blended.
// (One call site per sampler below keeps the inlined shader small.)
FieldValue sample_texture_channel(GpuTexture2DResource t, FieldContext c, int channel) {
    if (t.width <= 0 || t.height <= 0 || !table_has_entry(channel, t.channels) || t.value_offset < 0)
        return field_none();
    int l0 = 0, levels = 1;
    float f = 0.0;
    if (t.filter_mode == kFilterTrilinear && t.mip_level_count > 1) {
        float ax = 0.0, ay = 0.0, bx = 0.0, by = 0.0;
        if (t.mapping == kMappingMeshUv) {
            const float w = float(t.width), h = float(t.height);
            ax = w * c.duv_dx.x;
            ay = h * c.duv_dx.y;
            bx = w * c.duv_dy.x;
            by = h * c.duv_dy.y;
        } else if (t.mapping == kMappingWorldXy) {
            const vec4 a = t.world_to_texel_u, b = t.world_to_texel_v;
            ax = a.x * c.dpdx_xy.x + a.y * c.dpdx_xy.y;
            ay = b.x * c.dpdx_xy.x + b.y * c.dpdx_xy.y;
            bx = a.x * c.dpdy_xy.x + a.y * c.dpdy_xy.y;
            by = b.x * c.dpdy_xy.x + b.y * c.dpdy_xy.y;
        }
        const float rho = max(sqrt(ax * ax + ay * ay), sqrt(bx * bx + by * by));
        levels = 2;
        if (rho > 1.0) {  // false for NaN too: no usable footprint reads level 0
            const float lambda = min(float(t.mip_level_count - 1), log2(rho));
            l0 = int(floor(lambda));
            f = lambda - float(l0);
            if (l0 + 1 >= t.mip_level_count) levels = 1;
        }
    }
    // Indexed by name, not by the loop counter: a dynamically indexed local
    // array costs the device compiler far more than two selects.
    FieldValue s0 = field_none(), s1 = field_none();
    for (int k = 0; k < levels; ++k) {
        const FieldValue v = sample_texture_channel_level(t, c, channel, l0 + k);
        if (k == 0) s0 = v;
        else s1 = v;
    }
    if (levels == 1) return s0;
    if (s0.found && s1.found) {
        precise const float blend = (1.0 - f) * s0.value + f * s1.value;
        return field_of(blend);
    }
    return s0.found ? s0 : s1;
}

// The sigmoid polynomial of RGB2Spec coefficients at `lambda_nm`.
FieldValue rgb2spec_value(float c0, float c1, float c2, float lambda_nm) {
    precise const float x = (c0 * lambda_nm + c1) * lambda_nm + c2;
    if (isnan(x)) return field_none();
    // x / sqrt(x^2 + 1) tends to sign(x); past 1e18 the square would overflow.
    const float s = abs(x) > 1e18 ? sign(x) : x / sqrt(x * x + 1.0);
    return field_of(0.5 * s + 0.5);
}

FieldValue texture_outside_value(GpuTexture2DResource t) {
    const float v = t.outside_spectral_value;
    return v >= 0.0 && v <= 1.0 ? FieldValue(v, true) : field_none();
}

// A texture descriptor at the context: for a spectral field the channels the
// wavelength calls for (one, two to blend, or the three RGB2Spec
// coefficients), for a scalar one its single channel, sampled in one loop;
// any of them missing gives the descriptor's constant fallback.
FieldValue evaluate_texture_field(GpuFieldDescriptor d, FieldContext c, int value_type, int quantity) {
    if (d.kind != kFieldTexture || !table_has_entry(d.index, field_textures.length())) return field_none();
    const GpuTexture2DResource t = field_textures[d.index];
    if (t.channels != int(d.count)) return field_none();
    const float lambda = c.wavelength_nm;
    const bool spectral = value_type == kFieldSpectral;
    const bool rgb = spectral && t.representation == kRepresentationRgb2Spec;
    int first = 0, second = 1;  // the channels; an RGB2Spec texture reads 0, 1, 2
    int count = 1;
    float f = 0.0;  // blend of the second channel
    if (!spectral) {
        // its one channel, whatever the representation
    } else if (rgb) {
        if (t.channels != 3 || !(lambda > 0.0)) return field_none();
        if (lambda < 360.0 || lambda > 830.0) return texture_outside_value(t);
        count = 3;  // the coefficients are filtered, not the spectra they describe
    } else if (t.representation != kRepresentationSamples) {
        return field_none();
    } else if (t.channels == 1) {
        if (t.wavelength_count == 1) {
            if (!table_has_entry(t.wavelength_offset, field_wavelengths.length()) || !(lambda > 0.0))
                return field_none();
            if (lambda != field_wavelengths[t.wavelength_offset]) return texture_outside_value(t);
        } else if (t.wavelength_count != 0) {  // none: band-independent
            return field_none();
        }
    } else {
        const int n = t.channels;
        if (n < 1 || t.wavelength_count != n || !table_has_block(t.wavelength_offset, n, field_wavelengths.length()) ||
            !(lambda > 0.0))
            return field_none();
        const int w0 = t.wavelength_offset;
        if (lambda < field_wavelengths[w0] || lambda > field_wavelengths[w0 + n - 1]) return texture_outside_value(t);
        int i = 1;
        while (i < n - 1 && !(lambda <= field_wavelengths[w0 + i])) ++i;
        const float wi = field_wavelengths[w0 + i], wj = field_wavelengths[w0 + i - 1];
        if (lambda == wi || lambda == wj) {
            first = lambda == wi ? i : i - 1;
        } else {
            first = i - 1;
            second = i;
            count = 2;
            f = (lambda - wj) / (wi - wj);
        }
    }
    vec3 v = vec3(0.0);
    for (int k = 0; k < count; ++k) {
        const FieldValue s = sample_texture_channel(t, c, k == 0 ? first : (k == 1 ? second : 2));
        if (!s.found) return lookup_constant_field_value(int(d.fallback), c, value_type, quantity);
        if (k == 0) v.x = s.value;
        else if (k == 1) v.y = s.value;
        else v.z = s.value;
    }
    if (rgb) return rgb2spec_value(v.x, v.y, v.z, lambda);
    if (count == 1) return FieldValue(v.x, true);
    precise const float blend = (1.0 - f) * v.x + f * v.y;
    return field_of(blend);
}

// ---- dispatch by kind ----

// The field named by `handle` of the value type and quantity asked for: a
// spectral one at the context's band and wavelength, or a scalar one (one
// value; a texture of one channel). Every field of every closure is read
// through this function, and the device compiler inlines each call site:
// callers read several fields through one site (read_fields).
FieldValue evaluate_field(int handle, FieldContext c, int value_type, int quantity) {
    if (!field_handle_valid(handle)) return field_none();
    const GpuFieldDescriptor d = field_descriptors[handle];
    if (d.quantity != quantity || d.spectral != value_type) return field_none();
    const bool spectral = value_type == kFieldSpectral;
    if (!spectral && int(d.count) != 1) return field_none();
    if (d.kind == kFieldState) return evaluate_state_field(d, c, value_type, quantity);
    if (d.kind == kFieldConstant) return spectral ? evaluate_constant_field_at_band(d, c) : evaluate_constant_field(d, 0);
    return evaluate_texture_field(d, c, value_type, quantity);
}

// The spectral field named by `handle` at the context's band and wavelength.
FieldValue evaluate_spectral_field(int handle, FieldContext c, int quantity) {
    return evaluate_field(handle, c, kFieldSpectral, quantity);
}

// A scalar temperature of any kind; a texture falls back to its constant
// where it gives no value.
FieldValue evaluate_temperature_field(int handle, FieldContext c) {
    return evaluate_field(handle, c, kFieldScalar, kQuantityTemperature);
}

// The fields a closure reads: up to five handles (0 to 3, then the fifth)
// with their quantities; bit k of `scalars` marks field k scalar.
struct FieldReads {
    ivec4 handles;
    int fifth_handle;
    ivec4 quantities;
    int fifth_quantity;
    int scalars;
    int count;
};

// The fields of `r` read in one loop of run-time length, so one evaluation
// site serves however many fields a closure has. False when any is missing;
// the values in `values` and `fifth`.
bool read_fields(FieldReads r, FieldContext c, out vec4 values, out float fifth) {
    values = vec4(0.0);
    fifth = 0.0;
    for (int k = 0; k < r.count; ++k) {
        // Picked by name, not by the loop counter: a dynamically indexed
        // local array costs the device compiler far more than selects.
        const int handle =
            k == 0 ? r.handles.x : k == 1 ? r.handles.y : k == 2 ? r.handles.z : k == 3 ? r.handles.w : r.fifth_handle;
        const int quantity = k == 0   ? r.quantities.x
                             : k == 1 ? r.quantities.y
                             : k == 2 ? r.quantities.z
                             : k == 3 ? r.quantities.w
                                      : r.fifth_quantity;
        const FieldValue v = evaluate_field(handle, c, ((r.scalars >> k) & 1) != 0 ? kFieldScalar : kFieldSpectral,
                                            quantity);
        if (!v.found) return false;
        if (k == 0) values.x = v.value;
        else if (k == 1) values.y = v.value;
        else if (k == 2) values.z = v.value;
        else if (k == 3) values.w = v.value;
        else fifth = v.value;
    }
    return true;
}

// ---- the closure of a compiled optical property ----

// The parameters of the property's closure kind, in the order
// closure_from_parameters takes them; none for an unknown kind.
FieldReads optical_field_reads(GpuOpticalProperty property) {
    const int kind = property.model_kind;
    int used = 0, first_quantity = 0;
    if (kind == 0) {
        used = 3;
        first_quantity = kQuantityReflectance;
    } else if (kind == 1) {
        used = 4;
        first_quantity = kQuantityRpvRho0;
    } else if (kind == 2) {
        used = 5;
        first_quantity = kQuantityWaterDiffuse;
    }
    return FieldReads(property.fields, property.water_refractive_index, first_quantity + ivec4(0, 1, 2, 3),
                      first_quantity + 4, 0, used);
}

#ifdef REGISTERED_SURFACES_GLSL
// The optical closure of the property from its parameters' values: any out
// of its range gives the invalid closure.
Closure optical_closure_of_values(GpuOpticalProperty property, vec4 v, float fifth, bool back_face) {
    return closure_from_parameters(property.model_kind, v.x, v.y, v.z, v.w, fifth, property.energy_policy, back_face);
}

// The optical closure of a compiled property: any value missing or out of
// its range gives the invalid closure.
Closure field_optical_closure(GpuOpticalProperty property, FieldContext c) {
    const FieldReads reads = optical_field_reads(property);
    vec4 v;
    float fifth;
    if (reads.count == 0 || !read_fields(reads, c, v, fifth)) return invalid_closure();
    return optical_closure_of_values(property, v, fifth, c.is_back_face);
}
#endif
