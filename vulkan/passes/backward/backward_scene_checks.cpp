/*
 * Refuses, by throwing, a scene that the Vulkan backward render cannot draw, with messages that
 * carry the offending values or name the setter to call. The checks come in two stages:
 * check_backward_scene runs on a built scene and hands its sensor to check_backward_sensor, and
 * check_backward_compiled_scene runs after the materials are compiled, since it reads the state
 * slots and class words. The second stage does not repeat the first and relies on its positive
 * band count. The scene is only read, and the first failed check throws, so the order decides
 * which message a caller sees.
 */
#include "vulkan/passes/backward/backward_scene_checks.h"

#include <stdexcept>
#include <string>

#include "common/materials/registered_surface_ids.h"
#include "common/media/optical_turbid_medium_data.h"
#include "common/scene/table_entry.h"
#include "common/state_fields/process_state_field_adapter.h"
#include "common/validation/band_count.h"
#include "vulkan/scene/scene_tables.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {
namespace {

// Materials of this type mark the boundary of a homogeneous medium.
constexpr int32_t kHomogeneousBoundaryMaterialType = 11;

// The id matters just for a material of type RegisteredSurface, so the caller tests the type
// first. A model left out of this list is refused even though its material type is supported.
bool renders_surface_model(uint32_t id) {
    return id == kSurfaceLambertianId || id == kSurfaceDiffuseTransmitterId || id == kSurfaceRpvId ||
           id == kSurfaceWaterId;
}

// Follows two tables: the material id picks an entry of material_medium_ids, and that entry picks
// a medium. With ids {-1, 0}, material 1 leads to medium 0, which must be of the homogeneous kind,
// while material 0 names no medium and yields false. Both indices are tested before they are used.
bool is_homogeneous_boundary(const VulkanSceneManager& s, int32_t material_id) {
    const std::vector<int32_t>& ids = s.material_medium_ids();
    if (!table_has_entry(material_id, static_cast<int64_t>(ids.size()))) return false;
    const int32_t medium = ids[static_cast<std::size_t>(material_id)];
    const auto& media = s.optical_turbid_media();
    return table_has_entry(medium, static_cast<int64_t>(media.size())) &&
           media[static_cast<std::size_t>(medium)].medium_kind == kHomogeneousMediumKind;
}

// Whether [offset, offset + count) does not lie wholly in a table of n values.
bool outside(int64_t offset, int64_t count, std::size_t n) {
    return !table_has_block(offset, count, static_cast<int64_t>(n));
}

// The refusal of a light's block of `values` outside the table: what it is
// ("sun spectrum is"), its offset, the band count and the table's size, and
// the calls that mend it (`setter`, with what it takes for none). A negative
// offset names no block, so no longer table mends it.
std::out_of_range light_outside(const char* what_is, int64_t offset, int64_t bands, int64_t values, std::size_t n,
                                const char* setter) {
    // Example: offset 60 with 8 values reads [60, 68), so the message offers another offset or a
    // longer table. The first literal is wrapped in std::string because two C strings cannot be
    // joined with +.
    const std::string mend =
        offset < 0 ? std::string(": a negative offset names no values; call ") + setter
                   : ": it reads values [" + std::to_string(offset) + ", " + std::to_string(offset + values) +
                         "); call " + setter + " or upload_spectral_params a longer table";
    // Returned rather than thrown, so that the throw stays visible at the call site. The message
    // reports `bands`, not `values`, because a light may store several floats per band.
    return std::out_of_range(std::string("Vulkan: ") + what_is + " outside the spectral parameter buffer" +
                             backend::named_counts({{"spectral offset", offset},
                                                    {"bands", bands},
                                                    {"spectral parameters", static_cast<int64_t>(n)}}) +
                             mend);
}

// The Vulkan image refuses primitive SIF published for another band count
// than the scene's (the CPU and OptiX images render the bands the spectra
// have). Run after the compile that rebinds the state slots.
void check_published_sif_band_count(const VulkanSceneManager& s) {
    // A negative binding means no normal-face SIF is published; n_sif_bands is then ignored,
    // whatever it holds.
    const int32_t published =
        s.process_state_bindings()[static_cast<std::size_t>(ProcessStateFieldSlot::SifNormalFace)];
    const int32_t sif_bands = s.primitive_state().n_sif_bands;
    if (published >= 0 && sif_bands != s.num_bands())
        throw std::invalid_argument("Vulkan: primitive SIF band count must match the simulation bands" +
                                    backend::named_counts({{"n_sif_bands", sif_bands},
                                                           {"simulation bands", s.num_bands()}}));
}

}  // namespace

// The type is settled first because it picks which lens values are tested: the field of view for
// 1, 3 and 4, the two extents for 0. For type 6 the image size is the one further test.
void check_backward_sensor(const backend::SensorData& sensor) {
    const int32_t type = sensor.type;
    if (type != 0 && type != 1 && type != 3 && type != 4 && type != 6)
        throw std::runtime_error("Vulkan optical transport supports orthographic (0), perspective (1), pushbroom (3), "
                                 "fisheye (4) and cone (6) sensors, not type " + std::to_string(type) +
                                 ": choose one of these in set_sensor");
    // A scene without set_sensor has a 0 x 0 image: name the call that sets one.
    if (sensor.width < 1 || sensor.height < 1)
        throw std::invalid_argument("Vulkan: sensor image dimensions must be positive; call set_sensor with a width "
                                    "and height of at least 1");
    // Written as !(x > 0) so that NaN is refused along with zero and negative values; fov <= 0
    // would let NaN through.
    if ((type == 1 || type == 3 || type == 4) && !(sensor.fov > 0.0f))
        throw std::invalid_argument("Vulkan: sensor field of view must be positive");
    // Both extents must be positive: a width of 2 with a height of 0 is refused.
    if (type == 0 && (!(sensor.ortho_width > 0.0f) || !(sensor.ortho_height > 0.0f)))
        throw std::invalid_argument("Vulkan: orthographic sensor extent must be positive");
}

// The build test leads, so a scene that was never built is told so instead of being reported for a
// missing sensor or table.
void check_backward_scene(const VulkanSceneManager& s) {
    if (!s.is_built()) throw std::runtime_error("Vulkan: build the scene before simulating an image");
    check_backward_sensor(s.sensor());
    // The range checks made after the compile size their blocks as multiples of this count, so
    // zero bands would leave them with empty blocks.
    if (s.num_bands() < 1)
        throw std::invalid_argument("Vulkan: number of bands must be positive" +
                                    backend::named_counts({{"scene bands", s.num_bands()}}) +
                                    ": call scene.set_num_bands(n) with n >= 1 first");
    if (s.materials().empty()) throw std::runtime_error("Vulkan: scene has no optical materials");
    if (s.spectral_params().empty()) throw std::runtime_error("Vulkan: spectral parameter buffer is empty");
}

// Goes from scene-wide rules to the lights' blocks and then to the meshes; the blocks are all
// tested against the same spectral table of n values.
void check_backward_compiled_scene(const VulkanSceneManager& s) {
    // Held in 64 bits so that the products below, floats per band or spectra times bands, are not
    // cut to 32.
    const int64_t bands = s.num_bands();
    const auto wavelengths = static_cast<int64_t>(s.band_wavelengths().size());
    // Thermal mode needs one wavelength per band with or without textures, so it is tested first.
    // Otherwise the wavelengths matter here just when texture Fields exist, and a scene with
    // neither may leave them unset.
    if (s.emission_modes().thermal()) {
        if (bands != wavelengths)
            throw std::invalid_argument("Vulkan: thermal mode requires one wavelength per band" +
                                        backend::named_counts({{"bands", bands}, {"band wavelengths", wavelengths}}));
    } else if (!s.field_resources().textures().empty() && bands != wavelengths) {
        throw std::invalid_argument("Vulkan: texture Fields require one physical wavelength per simulation band" +
                                    backend::named_counts({{"bands", bands}, {"band wavelengths", wavelengths}}));
    }
    check_published_sif_band_count(s);

    const std::size_t n = s.spectral_params().size();
    const SkySelection& sky = s.sky();
    // The sun has no "none" value: a negative offset is refused, whereas the sky offsets below
    // take negative as no sky and skip their test. With 4 bands and a table of 100 values, offset
    // 96 fits as [96, 100) and 97 does not.
    if (outside(s.emitter().spectral_offset, bands, n))
        throw light_outside("sun spectrum is", s.emitter().spectral_offset, bands, bands, n,
                            "set_emitter with another offset");
    if (sky.uniform_offset >= 0 && outside(sky.uniform_offset, bands, n))
        throw light_outside("sky spectrum is", sky.uniform_offset, bands, bands, n,
                            "set_sky with another offset (-1: no sky)");
    // The tested length is a multiple of the band count, so an offset that fits a plain sky
    // spectrum may still be too late in the table for these coefficients.
    if (sky.hosek_wilkie_offset >= 0 && outside(sky.hosek_wilkie_offset, kHosekWilkieFloatsPerBand * bands, n))
        throw light_outside("Hosek-Wilkie coefficients are", sky.hosek_wilkie_offset, bands,
                            kHosekWilkieFloatsPerBand * bands, n, "set_hw_sky with another offset (-1: no sky)");
    if (sky.directional_offset >= 0 && outside(sky.directional_offset, kDirectionalSkyFloatsPerBand * bands, n))
        throw light_outside("directional sky table is", sky.directional_offset, bands,
                            kDirectionalSkyFloatsPerBand * bands, n,
                            "set_directional_sky with another offset (-1: no sky)");

    const auto& materials = s.materials();
    // Materials are reached through the meshes: one that no mesh uses is not checked, and one
    // shared by several meshes is checked again for each.
    for (std::size_t k = 0; k < s.meshes().size(); ++k) {
        const backend::MeshGeometry& mesh = s.meshes()[k];
        if (mesh.normals.empty())
            throw std::runtime_error(missing_normals_message("optical transport", k));
        // Must come before the lookup below, which indexes the table with this id directly.
        if (!table_has_entry(mesh.material_id, static_cast<int64_t>(materials.size())))
            throw std::out_of_range("Vulkan: mesh material id is outside the material table" +
                                    backend::named_counts({{"mesh", static_cast<int64_t>(k)},
                                                           {"material id", mesh.material_id},
                                                           {"materials", static_cast<int64_t>(materials.size())}}));
        const MaterialData& m = materials[static_cast<std::size_t>(mesh.material_id)];
        const auto type = static_cast<int32_t>(m.type);
        // The boundary type alone is not enough, as its material must also lead to a homogeneous
        // medium; likewise a registered surface must carry an accepted model.
        const bool supported =
            (type == kHomogeneousBoundaryMaterialType && is_homogeneous_boundary(s, mesh.material_id)) ||
            (m.type == MaterialType::RegisteredSurface && renders_surface_model(m.surface_model_id));
        if (!supported)
            throw std::runtime_error("Vulkan optical transport does not support this surface property" +
                                     backend::named_counts({{"mesh", static_cast<int64_t>(k)},
                                                            {"material id", mesh.material_id},
                                                            {"material type", type}}));
        // The compiled class word is the material's spectrum count.
        const int64_t values = static_cast<int64_t>(m.compiled_class) * bands;
        // Example: a class word of 3 with 4 bands gives 12 values, so offset 90 in a table of 100
        // would read [90, 102) and is refused.
        if (outside(m.spectral_offset, values, n))
            throw std::out_of_range("Vulkan: material spectrum is outside the spectral parameter buffer" +
                                    backend::named_counts({{"material id", mesh.material_id},
                                                           {"spectral offset", m.spectral_offset},
                                                           {"values", values},
                                                           {"spectral parameters", static_cast<int64_t>(n)}}));
    }
}

}  // namespace tarn::vulkan
