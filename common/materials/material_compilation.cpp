/*
 * Gives each material one optical and one thermal row at the same index, with handles into a
 * shared descriptor list; the mode that is not being compiled gets an empty row. The path starts
 * in compile_scene_fields, which compiles the material constants, lets the texture bindings write
 * their handles into those rows, checks the constants that materials in use can reach, and appends
 * the state-field descriptors last. That order matters, because bindings need finished rows and
 * the check must see the handles as the bindings left them. Results build up in local tables, so
 * an exception leaves the inputs as they were.
 */
#include "common/materials/material_compilation.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/materials/registered_surface_ids.h"
#include "common/scene/table_entry.h"

namespace tarn {
namespace {

// A per-band constant: block k of the material's spectral parameters.
FieldHandle append_band_constant(CompiledMaterialTables& t, FieldQuantity q, int32_t offset, int32_t k, int32_t n) {
    // Blocks of n values follow one another from the material's offset. With offset 12, n 4 and k
    // 2 the descriptor starts at 20 and covers [20, 24).
    FieldDescriptor d;
    d.kind = kFieldKindConstant;
    d.value_type = FieldValueType::Spectral;
    d.quantity = q;
    d.index = offset + k * n;
    d.count = n;
    t.descriptors.push_back(d);
    return static_cast<FieldHandle>(t.descriptors.size() - 1);
}

// Holds the value in the descriptor itself. The index of -1 says that no table block is read, and
// check_descriptor_ranges passes over such descriptors.
FieldHandle append_inline_constant(CompiledMaterialTables& t, FieldQuantity q, FieldValueType type, float value) {
    FieldDescriptor d;
    d.kind = kFieldKindConstant;
    d.value_type = type;
    d.quantity = q;
    d.index = -1;
    d.count = 1;
    d.inline_value = value;
    t.descriptors.push_back(d);
    return static_cast<FieldHandle>(t.descriptors.size() - 1);
}

// A Lambertian surface can be given as the plain type or as a registered surface with the
// Lambertian id; both must compile alike in either mode.
bool is_lambertian(const MaterialData& m) {
    return m.type == MaterialType::Lambertian ||
           (m.type == MaterialType::RegisteredSurface && m.surface_model_id == kSurfaceLambertianId);
}

int32_t optical_compiled_class(const MaterialData& m) {
    switch (m.type) {
        case MaterialType::DiffuseTransmitter: return 3;
        case MaterialType::Rpv: return 5;
        case MaterialType::RegisteredSurface:
            switch (m.surface_model_id) {
                case kSurfaceLambertianId: return 1;
                case kSurfaceDiffuseTransmitterId: return 3;
                case kSurfaceRpvId: return 4;
                case kSurfaceWaterId: return 5;
                default: return 0;
            }
        default: return 1;
    }
}

// Fills the thermal row and pairs it with an empty optical one. Only Lambertian materials with a
// parameter offset, at least one band and a positive temperature get fields.
void compile_thermal(MaterialData& m, int32_t n, CompiledMaterialTables& t) {
    m.compiled_class = 1;
    t.optical.emplace_back();
    const float temperature = m.params[2];
    const int32_t o = m.spectral_offset;
    // Written as a negated comparison so that a NaN temperature also ends in the empty row.
    if (!is_lambertian(m) || o < 0 || n < 1 || !(temperature > 0.0f)) {
        t.thermal.emplace_back();
        return;
    }
    CompiledThermalProperty row;
    row.temperature = append_inline_constant(t, FieldQuantity::Temperature, FieldValueType::Scalar, temperature);
    // Both handles start out sharing the one temperature descriptor, so readers of either get a
    // valid field when there is no split.
    row.temperature_sunlit = row.temperature;
    row.temperature_shaded = row.temperature;
    // One positive value alone is not enough: with 310 and 0 the row keeps the common temperature
    // and the split flag stays 0.
    if (m.params[3] > 0.0f && m.params[4] > 0.0f) {
        row.temperature_sunlit = append_inline_constant(t, FieldQuantity::Temperature, FieldValueType::Scalar, m.params[3]);
        row.temperature_shaded = append_inline_constant(t, FieldQuantity::Temperature, FieldValueType::Scalar, m.params[4]);
        row.split_sunlit_shaded = 1;
    }
    // Emissivity comes from block 0, the same block that optical mode reads as reflectance for a
    // Lambertian material.
    row.emissivity = append_band_constant(t, FieldQuantity::Emissivity, o, 0, n);
    t.thermal.push_back(row);
}

// Picks the closure from the type or the registered id and adds one descriptor per quantity. The
// block numbers fix the order in which a material's parameters must lie in the spectral table, so
// changing one means changing whoever fills that table.
void compile_optical(MaterialData& m, int32_t n, EnergyPolicy policy, CompiledMaterialTables& t) {
    m.compiled_class = optical_compiled_class(m);
    // The empty thermal row keeps both tables the same length, which lets one property_index serve
    // both.
    t.thermal.emplace_back();
    CompiledOpticalProperty row;
    const int32_t o = m.spectral_offset;
    if (o < 0 || n < 1) {
        t.optical.push_back(row);
        return;
    }
    const uint32_t id = m.surface_model_id;
    const bool registered = m.type == MaterialType::RegisteredSurface;
    if (is_lambertian(m)) {
        row.reflectance = append_band_constant(t, FieldQuantity::Reflectance, o, 0, n);
        // Both sides read block 0, yet each has its own descriptor because a descriptor names a
        // single quantity.
        row.back_reflectance = append_band_constant(t, FieldQuantity::BackReflectance, o, 0, n);
        // The zero is stored inline, so a Lambertian material needs only one block in the table.
        row.transmittance = append_inline_constant(t, FieldQuantity::Transmittance, FieldValueType::Spectral, 0.0f);
        row.closure_kind = kClosureDiffuse;
    } else if (m.type == MaterialType::DiffuseTransmitter || (registered && id == kSurfaceDiffuseTransmitterId)) {
        row.reflectance = append_band_constant(t, FieldQuantity::Reflectance, o, 0, n);
        row.back_reflectance = append_band_constant(t, FieldQuantity::BackReflectance, o, 1, n);
        row.transmittance = append_band_constant(t, FieldQuantity::Transmittance, o, 2, n);
        row.closure_kind = kClosureDiffuse;
    } else if (m.type == MaterialType::Rpv || (registered && id == kSurfaceRpvId)) {
        row.rpv_rho0 = append_band_constant(t, FieldQuantity::RpvRho0, o, 0, n);
        row.rpv_k = append_band_constant(t, FieldQuantity::RpvK, o, 1, n);
        row.rpv_theta = append_band_constant(t, FieldQuantity::RpvTheta, o, 2, n);
        row.rpv_rho_c = append_band_constant(t, FieldQuantity::RpvRhoC, o, 3, n);
        row.closure_kind = kClosureRpv;
    } else if (registered && id == kSurfaceWaterId) {
        row.water_diffuse_reflectance = append_band_constant(t, FieldQuantity::WaterDiffuseReflectance, o, 0, n);
        row.water_slope_variance_upwind = append_band_constant(t, FieldQuantity::WaterSlopeVarianceUpwind, o, 1, n);
        row.water_slope_variance_crosswind =
            append_band_constant(t, FieldQuantity::WaterSlopeVarianceCrosswind, o, 2, n);
        row.water_wind_azimuth = append_band_constant(t, FieldQuantity::WaterWindAzimuth, o, 3, n);
        row.water_refractive_index = append_band_constant(t, FieldQuantity::WaterRefractiveIndex, o, 4, n);
        row.closure_kind = kClosureWater;
    } else {
        // A type or id without a closure here still gets its row, otherwise later materials would
        // shift against their identifiers.
        t.optical.push_back(row);
        return;
    }
    // Reached only when a closure was chosen; empty rows keep the default policy.
    row.energy_policy = policy;
    t.optical.push_back(row);
}

// Appends the material's rows (one optical, one thermal) and descriptors.
void compile_material(MaterialData& material, int32_t num_bands, bool thermal_mode, EnergyPolicy energy_policy,
                      CompiledMaterialTables& tables) {
    // Must be taken before the rows are appended, while the table size is still the index of the
    // coming row.
    material.property_index = static_cast<int32_t>(tables.optical.size());
    if (thermal_mode) {
        compile_thermal(material, num_bands, tables);
    } else {
        compile_optical(material, num_bands, energy_policy, tables);
    }
}

}  // namespace

CompiledMaterialTables compile_materials(const std::vector<MaterialData>& materials,
                                         const std::vector<EnergyPolicy>& energy_policies, int32_t num_bands,
                                         bool thermal_mode) {
    CompiledMaterialTables t;
    // Works on a copy, so the compiled class and row index never reach the caller's materials.
    t.materials = materials;
    t.optical.reserve(materials.size());
    t.thermal.reserve(materials.size());
    for (std::size_t m = 0; m < t.materials.size(); ++m) {
        // Policies are looked up by material index without a bounds check, so the list must be at
        // least as long as the materials.
        compile_material(t.materials[m], num_bands, thermal_mode, energy_policies[m], t);
    }
    return t;
}

namespace {

// Constants read their values from the spectral parameter table: a block that
// runs past the table is refused here rather than read out of bounds later.
void check_descriptor_ranges(const std::vector<FieldDescriptor>& descriptors, const std::vector<char>& read,
                             std::size_t table_size) {
    // Signed 64-bit arithmetic keeps index plus count from overflowing 32 bits, here and in the
    // message.
    const auto size = static_cast<int64_t>(table_size);
    for (std::size_t k = 0; k < descriptors.size(); ++k) {
        const FieldDescriptor& f = descriptors[k];
        // Skips descriptors that no material in use reaches, those that are not constants, and
        // inline constants.
        if (!read[k] || f.kind != kFieldKindConstant || f.index < 0) continue;
        if (!table_has_block(f.index, std::max<int64_t>(f.count, 0), size)) {
            throw std::invalid_argument("material field reads spectral parameters [" + std::to_string(f.index) + ", " +
                                    std::to_string(static_cast<int64_t>(f.index) + f.count) +
                                    ") past the spectral parameter table of " + std::to_string(size) + " values");
        }
    }
}

}  // namespace

std::vector<char> descriptors_of_materials(const std::vector<MaterialData>& materials,
                                           const std::vector<FieldDescriptor>& descriptors,
                                           const std::vector<CompiledOpticalProperty>& optical,
                                           const std::vector<CompiledThermalProperty>& thermal,
                                           const std::vector<char>& used, std::size_t count) {
    std::vector<char> read(count, 0);
    // Marks a handle and the fallback of its descriptor, one level deep. Handles outside the first
    // count entries, such as those of absent fields, are ignored, so count must not exceed the
    // number of descriptors.
    const auto mark = [&](FieldHandle h) {
        if (!table_has_entry(h, count)) return;
        read[static_cast<std::size_t>(h)] = 1;
        const FieldHandle fallback = descriptors[static_cast<std::size_t>(h)].fallback;
        if (table_has_entry(fallback, count)) read[static_cast<std::size_t>(fallback)] = 1;
    };
    // Stops at the shorter list: a material without a flag counts as unused.
    for (std::size_t m = 0; m < used.size() && m < materials.size(); ++m) {
        const int32_t row = materials[m].property_index;
        if (!used[m]) continue;
        if (table_has_entry(row, optical.size())) {
            const CompiledOpticalProperty& o = optical[static_cast<std::size_t>(row)];
            // A handle added to the optical row must be added here too, or its constants would go
            // unchecked.
            for (FieldHandle h : {o.reflectance, o.back_reflectance, o.transmittance, o.rpv_rho0, o.rpv_k, o.rpv_theta,
                                  o.rpv_rho_c, o.water_diffuse_reflectance, o.water_slope_variance_upwind,
                                  o.water_slope_variance_crosswind, o.water_wind_azimuth, o.water_refractive_index,
                                  o.absorption_partition})
                mark(h);
        }
        if (table_has_entry(row, thermal.size())) {
            const CompiledThermalProperty& th = thermal[static_cast<std::size_t>(row)];
            for (FieldHandle h : {th.temperature, th.temperature_sunlit, th.temperature_shaded, th.emissivity}) mark(h);
        }
    }
    return read;
}

CompiledSceneFields compile_scene_fields(const SceneMaterialInputs& in) {
    CompiledSceneFields out;
    out.tables = compile_materials(in.materials, in.energy_policies, in.num_bands, in.thermal_mode);
    // May append descriptors and replace handles, so a constant replaced by a texture counts as
    // read only if it is still named by a row or as a fallback.
    in.field_resources.apply(out.tables.materials, out.tables.descriptors, out.tables.optical, out.tables.thermal);
    const CompiledMaterialTables& t = out.tables;
    check_descriptor_ranges(
        t.descriptors,
        descriptors_of_materials(t.materials, t.descriptors, t.optical, t.thermal, in.materials_in_use,
                                 t.descriptors.size()),
        in.spectral_param_count);
    // Taken before the state fields are appended: with 10 material and texture descriptors the
    // state fields start at 10.
    out.descriptor_base = out.tables.descriptors.size();
    // Compiles through a copy, which leaves the scene's own adapter unchanged and travels with the
    // result.
    out.adapter = in.state_fields;
    out.bindings = out.adapter.compile_append(out.tables.descriptors);
    return out;
}

}  // namespace tarn
