// Materials, textures and texture bindings of a scene, and the check of the
// optics a run reads of them.
#include "common/materials/material_list.h"
#include "common/materials/texture_binding_check.h"
#include "common/scene/host_scene.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/materials/registered_surface_ids.h"
#include "common/scene/table_entry.h"
#include "common/validation/request_validators.h"

namespace tarn {
namespace {

// What a caller can do about leaf optics that do not conserve energy.
constexpr const char* kRescaleAdvice =
    "; give add_material energy_policy=1 to divide them by their larger sum, or lower them in the spectral table";

// The per-band value of a constant field, when the handle names one whose
// value lies in the table; textures and state fields give none.
bool constant_value(const std::vector<FieldDescriptor>& descriptors, const std::vector<float>& table, FieldHandle h,
                    int32_t band, float& out) {
    // The handle is tested against the table before it is used as an index, so a negative or stale
    // handle yields no value instead of a read outside the vector.
    if (!table_has_entry(h, descriptors.size())) return false;
    const FieldDescriptor& d = descriptors[static_cast<std::size_t>(h)];
    if (d.kind != kFieldKindConstant || d.count < 1) return false;
    // A negative index marks a value held in the descriptor itself. That is a single value, so a
    // count above 1 returns false even though out has been written by then; read out only when the
    // result is true.
    if (d.index < 0) {
        out = d.inline_value;
        return d.count == 1;
    }
    // With a count of 1 the same entry serves every band, otherwise the values lie in consecutive
    // entries, one per band. Index 10 with count 4 reads entry 12 for band 2; with count 1 it
    // reads entry 10 in any band. The sum is taken in 64 bits so that index plus band cannot
    // overflow.
    const int64_t k = static_cast<int64_t>(d.index) + (d.count == 1 ? 0 : band);
    // A band past the field's own count could still fall inside the shared table, where it would
    // pick up a value that is not this field's. Index 10 with count 4 ends at entry 13, so band 5
    // must not read entry 15.
    if (d.count != 1 && !table_has_entry(band, d.count)) return false;
    if (!table_has_entry(k, table.size())) return false;
    out = table[static_cast<std::size_t>(k)];
    return true;
}

// A row counts as empty only when every handle listed here is negative; 0 is a usable handle. A
// handle added to the row type has to be added here too, or a row that sets nothing else is taken
// for empty and check_material_band throws.
bool empty_optical_row(const CompiledOpticalProperty& row) {
    for (FieldHandle h : {row.reflectance, row.back_reflectance, row.transmittance, row.rpv_rho0, row.rpv_k,
                          row.rpv_theta, row.rpv_rho_c, row.water_diffuse_reflectance, row.water_slope_variance_upwind,
                          row.water_slope_variance_crosswind, row.water_wind_azimuth, row.water_refractive_index}) {
        if (h >= 0) return false;
    }
    return true;
}

bool registered_diffuse(const MaterialData& m) {
    return m.type == MaterialType::RegisteredSurface &&
           (m.surface_model_id == kSurfaceLambertianId || m.surface_model_id == kSurfaceDiffuseTransmitterId);
}

// What a run reads of each material: 1 its surface optics (in the bands the
// run reads surfaces in), 2 its leaf optics (in every band).
constexpr char kReadAsSurface = 1;
// The two values are bits that check_optics_of ORs into one char per material, so a material read
// both ways holds 3. A further kind of read needs an unused bit, such as 4.
constexpr char kReadAsLeaf = 2;

// The tables a check reads: the scene's own, or materials compiled on the side.
struct CheckedTables {
    // All members are references, so a CheckedTables is valid only while the vectors it was built
    // from live and are not replaced.
    const std::vector<MaterialData>& materials;
    const std::vector<FieldDescriptor>& descriptors;
    const std::vector<CompiledOpticalProperty>& optical;
    // Constant descriptors with an index of 0 or more point into this table. It is the scene's
    // spectral_params_ even when the other three come from materials compiled on the side.
    const std::vector<float>& constants;
};

// The closure of material `m` in band `b`, as far as its constant optics tell.
void check_material_band(const CheckedTables& t, std::size_t m, int32_t b, const char* reader) {
    // A material has one optical row for all bands; the band only picks the value inside each
    // constant field. A material whose property_index names no row is passed over without an
    // error, while a row that exists but is empty is refused below.
    const int32_t row_index = t.materials[m].property_index;
    if (!table_has_entry(row_index, t.optical.size())) return;
    const CompiledOpticalProperty& row = t.optical[static_cast<std::size_t>(row_index)];
    if (empty_optical_row(row)) {
        throw std::invalid_argument("material " + std::to_string(m) + " has no optics in band " + std::to_string(b) +
                                    " (type " + std::to_string(static_cast<int32_t>(t.materials[m].type)) +
                                    ", spectral offset " + std::to_string(t.materials[m].spectral_offset) + "), and " +
                                    reader + " reads them");
    }
    // The energy check adds up diffuse optics, so rows with another closure are finished once they
    // are known not to be empty.
    if (row.closure_kind != kClosureDiffuse) return;
    float r = 0.0f, back = 0.0f, transmittance = 0.0f;
    // The check needs all three values together. If any one comes from a texture or a state field,
    // nothing can be concluded here and the band is left unchecked.
    if (!constant_value(t.descriptors, t.constants, row.reflectance, b, r) ||
        !constant_value(t.descriptors, t.constants, row.back_reflectance, b, back) ||
        !constant_value(t.descriptors, t.constants, row.transmittance, b, transmittance))
        return;
    const std::string name = "material " + std::to_string(m) + " band " + std::to_string(b);
    backend::require_diffuse_optics(name.c_str(), r, back, transmittance, row.energy_policy == EnergyPolicy::Rescale,
                                    kRescaleAdvice);
}

}  // namespace

// The message starts with the run argument and goes on with "are reflected by", so callers have to
// pass a plural phrase that reads well before it.
void HostScene::require_optical_mode(const char* run) const {
    if (!modes_.thermal()) return;
    throw std::invalid_argument(std::string(run) +
                                " are reflected by the materials' reflectances, which a scene in thermal mode does "
                                "not have (its materials hold emissivities): call set_thermal_mode(False, "
                                "wavelengths) first; the thermal image reflects 1 - emissivity");
}

void HostScene::check_material_optics(const OpticsReads& reads) const {
    check_optics_of(reads, materials_, descriptors_, compiled_optical_);
}

// Constant values are still looked up in this scene's spectral_params_, so the descriptors in
// fields must index that table and not one of their own.
void HostScene::check_material_optics(const OpticsReads& reads, const CompiledSceneFields& fields) const {
    check_optics_of(reads, fields.tables.materials, fields.tables.descriptors, fields.tables.optical);
}

// Works in two passes: the first marks which materials the run reads and how, the second checks
// each marked material band by band. Marking first means a material shared by many instances is
// checked once per band, and the error thrown is the one for the lowest material index, then the
// lowest band.
void HostScene::check_optics_of(const OpticsReads& reads, const std::vector<MaterialData>& materials,
                                const std::vector<FieldDescriptor>& descriptors,
                                const std::vector<CompiledOpticalProperty>& optical) const {
    const CheckedTables t{materials, descriptors, optical, spectral_params_};
    // Past the scene's bands no material has a value of its own (a constant
    // of one value repeats band 0's), so the bands checked stop there, however
    // many a run asks for; band 0 is checked in any scene, where a material
    // without optics shows.
    const int32_t bands = std::min(reads.bands, std::max(num_bands_, 1));
    // Without a sunlit array every band counts. With one, a band counts only if its value is above
    // zero, and the length test comes first to keep the read inside the array: for values {0,
    // 1.2}, band 1 counts while bands 0 and 2 do not.
    const auto surface_band = [&](int32_t b) {
        return reads.sunlit_surfaces == nullptr || (b < reads.sunlit_values && reads.sunlit_surfaces[b] > 0.0f);
    };
    // Becomes true only if the run reads surfaces in at least one checked band. A sunlit array
    // with no positive value therefore leaves it false, and a mesh naming a lacking material is
    // then no error.
    bool surfaces = false;
    for (int32_t b = 0; b < bands && (reads.surfaces || reads.sunlit_surfaces != nullptr); ++b)
        surfaces = surfaces || surface_band(b);
    std::vector<char> read(materials.size(), 0);
    for (const HostInstance& instance : instances_) {
        if (!(surfaces || reads.registered_diffuse_surfaces)) break;
        const int32_t m = meshes_[static_cast<std::size_t>(instance.mesh_id)].material_id;
        if (media_.medium_of_material(m) >= 0) continue;  // a medium's boundary, no surface
        if (table_has_entry(m, materials.size())) {
            // The registered_diffuse_surfaces request narrows the marking to the two registered
            // diffuse models, even when surfaces is true as well.
            if (!reads.registered_diffuse_surfaces || registered_diffuse(materials[static_cast<std::size_t>(m)]))
                read[static_cast<std::size_t>(m)] |= kReadAsSurface;
        } else if (surfaces) {
            // No material, no optics: only a run that takes optics from every surface refuses it.
            throw std::invalid_argument("mesh " + std::to_string(instance.mesh_id) + " names material " +
                                        std::to_string(m) + ", which the scene lacks (" +
                                        std::to_string(materials.size()) + " materials), and " + reads.reader +
                                        " reads the optics of every surface it meets");
        }
    }
    // Leaf optics are taken from the list of media, whether or not an instance uses the medium. A
    // medium whose material is not in the table is skipped here, unlike a mesh, which may be
    // refused above.
    if (reads.leaves) {
        for (const OpticalTurbidMediumData& medium : media_.media()) {
            if (table_has_entry(medium.material_id, read.size()))
                read[static_cast<std::size_t>(medium.material_id)] |= kReadAsLeaf;
        }
    }
    for (std::size_t m = 0; m < read.size(); ++m) {
        // An unmarked material ends this loop at once. With three bands and sunlight only in band
        // 1, a surface material is checked in band 1 alone, but one with the leaf bit in bands 0,
        // 1 and 2.
        for (int32_t b = 0; read[m] != 0 && b < bands; ++b) {
            if ((read[m] & kReadAsLeaf) != 0 || surface_band(b)) check_material_band(t, m, b, reads.reader);
        }
    }
}

int32_t HostScene::add_material(MaterialType type, int32_t offset, EnergyPolicy energy_policy,
                                uint32_t surface_model_id) {
    const int32_t id = append_material(materials_, energy_policies_, type, offset, energy_policy, surface_model_id);
    fields_dirty_ = true;
    return id;
}

// The reference points into materials_, so adding a material may invalidate it. The dirty flag is
// raised when the reference is handed out, not when it is written, so fetch it anew for each
// change instead of keeping it.
MaterialData& HostScene::material(int32_t material_id) {
    MaterialData& m = material_at(materials_, material_id);
    fields_dirty_ = true;  // the caller writes its scalar parameters
    return m;
}

int32_t HostScene::add_texture2d(int32_t width, int32_t height, int32_t channels, const std::vector<float>& values,
                                 const std::vector<float>& wavelengths, FieldMapping mapping, FieldFilter filter,
                                 FieldWrap wrap, float outside_spectral_value,
                                 const std::array<float, 6>& world_to_texel, int32_t mip_level_count,
                                 const std::vector<uint8_t>& validity) {
    const int32_t id = field_resources_.add_texture2d(width, height, channels, values, wavelengths, mapping, filter,
                                                      wrap, FieldRepresentation::SpectralSamples,
                                                      outside_spectral_value, world_to_texel, mip_level_count,
                                                      validity);
    fields_dirty_ = true;
    return id;
}

int32_t HostScene::add_rgb_texture2d(int32_t width, int32_t height, const std::vector<float>& values,
                                     bool decode_srgb, const std::vector<float>& model_scale,
                                     const std::vector<float>& model_data, FieldMapping mapping, FieldFilter filter,
                                     FieldWrap wrap, float outside_spectral_value,
                                     const std::array<float, 6>& world_to_texel, int32_t mip_level_count,
                                     const std::vector<uint8_t>& validity) {
    const int32_t id = field_resources_.add_rgb_texture2d(width, height, values, decode_srgb, model_scale, model_data,
                                                          mapping, filter, wrap, outside_spectral_value,
                                                          world_to_texel, mip_level_count, validity);
    fields_dirty_ = true;
    return id;
}

void HostScene::bind_material_texture(int32_t material_id, int32_t quantity, int32_t resource_id,
                                      int32_t fallback_kind, float fallback_value) {
    // The binding is checked while the argument is evaluated, so if the check throws, neither the
    // stored bindings nor the dirty flag has changed.
    field_resources_.set_texture_binding(checked_texture_binding(material_id, quantity, resource_id, fallback_kind,
                                                                 fallback_value, field_resources_.textures().size()));
    fields_dirty_ = true;
}

// Overwrites values in place and never resizes the table, so constant fields that index it see the
// new values with their descriptors unchanged. Four values at offset 3 need a table of at least 7
// entries. Both checks run before the copy, so a refused update leaves the old values whole.
void HostScene::write_spectral_params(int32_t offset, const std::vector<float>& values) {
    if (!table_has_block(offset, values.size(), spectral_params_.size()))
        throw std::out_of_range(std::string(backend_name_) + " spectral update is outside the buffer");
    backend::require_finite(values.data(), values.size(), "spectral parameters");
    std::copy(values.begin(), values.end(), spectral_params_.begin() + offset);
}

}  // namespace tarn
