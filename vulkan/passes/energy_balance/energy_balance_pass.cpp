// The energy balance pass: the radiation arriving at the faces of every
// primitive, one workgroup per primitive over a grid of rows of at most
// 65,535 groups. The host checks the request, packs the primitives and the
// inputs into the grow-only workspace, records the dispatches (in batches
// of bounded size) and reads the faces back, or leaves them on the device for
// the next pass.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "common/contract/field_program_mismatch.h"
#include "common/geometry/affine_transform.h"
#include "common/geometry/primitive_geometry.h"
#include "common/transport/turbid_scene_tables.h"
#include "common/geometry/vector_math.h"
#include "common/results/absorption_partition_flags.h"
#include "common/scene/request_scene_reads.h"
#include "common/scene/table_entry.h"
#include "common/transport/feature_unavailable.h"
#include "common/transport/transport_fault.h"
#include "common/validation/requests/thermal_argument_rules.h"
#include "common/validation/value_rules.h"
#include "vulkan/passes/energy_balance/energy_balance_pass.h"
#include "vulkan/scene/field_tables.h"
#include "vulkan/scene/primitive_state_lengths.h"
#include "vulkan/passes/backward/optical_record_tables.h"
#include "common/validation/band_count.h"
#include "common/validation/named_values.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_execution.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/scene/primitive_order.h"
#include "vulkan/scene/scene_tables.h"
#include "vulkan/device/shader_identity.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "common/execution/work_batches.h"

namespace tarn::vulkan {
namespace {

constexpr float kDefaultEmissivity = 0.97f;
// The limit of a single pass. A longer band list has to be cut into several passes, with
// band_offset telling where each begins.
constexpr int32_t kMaxFusedBands = 32;
constexpr std::size_t kSkyTableValuesPerBand = 16 * 32;

// Workspace slot of each buffer binding 1 to 33 (index binding - 1).
constexpr std::array<std::size_t, kEnergyBalanceStorageBuffers> kSlotOfBinding = {
    0,  1,  2,  3,  4,  5,  6,  11, 12, 7,  8,  9,  10, 13, 14, 15, 16,
    17, 18, 19, 20, 21, 22, 23, 11, 12, 22, 23, 28, 29, 30, 31, 32};

void copy3(float (&out)[4], const float* in) {
    // The fourth float is set as well, so that the uploaded record has no undefined bytes.
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    out[3] = 0.0f;
}

uint32_t word_of(const MaterialData& m, std::size_t word) {
    uint32_t w;
    // Copies the raw bits found at byte 4 * word, so a float field arrives unconverted. memcpy
    // avoids reading the struct through a pointer of an unrelated type. The word must lie within
    // MaterialData.
    std::memcpy(&w, reinterpret_cast<const char*>(&m) + 4 * word, 4);
    return w;
}

// Checks of the request that need no scene tables, in their order.
void check_request(const EnergyBalancePassRequest& r) {
    // 0 selects shortwave and 1 longwave. Later code tests for one of the two and takes anything
    // else as the other, so other values must stop here.
    if (r.band_type != 0 && r.band_type != 1)
        throw std::invalid_argument("Vulkan energy balance band_type must be 0 or 1" +
                                    backend::named_counts({{"band_type", r.band_type}}));
    if (r.n_samples < 1)
        throw std::invalid_argument("Vulkan energy balance n_samples must be positive" +
                                    backend::named_counts({{"n_samples", r.n_samples}}));
    if (r.max_depth < 1)
        throw std::invalid_argument("Vulkan energy balance max_depth must be positive" +
                                    backend::named_counts({{"max_depth", r.max_depth}}));
    if (r.n_bands < 1 || r.n_bands > kMaxFusedBands)
        throw std::invalid_argument("Vulkan fused energy balance supports 1 to 32 bands" +
                                    backend::named_counts({{"n_bands", r.n_bands}}));
    // A capture downloads four further arrays after a shortwave run, while a resident run returns
    // before any download, so the two cannot be combined.
    if (r.capture_absorption_partition && (r.band_type != 0 || r.resident != nullptr))
        throw std::invalid_argument(
            "Vulkan absorption partition capture requires host-returned shortwave RadiationField transport");
    // The counts are checked before the values, so a wrong length is reported first.
    check_energy_balance_light_counts(r.n_bands, r.sun_irradiance.size(), r.sky_radiance.size(),
                                      r.sky_directional_table.size());
    // As the CPU runs take them: the sky finite and never negative, and the
    // sun too but in a single band, where a sun at or below 0 gives no sun
    // term. The absorbed (multiband) mode clamps the optics into [0, 1]; the
    // single band reflects nothing off an albedo at or below 0, and one above
    // 1 would send back more light than reaches the surface.
    const bool one_band_sun = !r.absorbed && r.n_bands == 1;
    for (const auto& [name, values, lowest] :
         {std::tuple<const char*, const std::vector<float>*, double>{
              "sun_irradiance", &r.sun_irradiance, one_band_sun ? backend::kNoLowerBound : 0.0},
          {"sky radiance", &r.sky_radiance, 0.0},
          {"sky_directional_table", &r.sky_directional_table, 0.0}})
        backend::require_all_in_range(name, values->data(), values->size(), lowest, backend::kNoUpperBound);
    backend::require_all_in_range("sw_albedos", r.sw_albedos.data(), r.sw_albedos.size(), backend::kNoLowerBound,
                                  r.absorbed ? backend::kNoUpperBound : 1.0);
    for (const auto& [name, values] :
         {std::pair<const char*, const std::vector<float>*>{"sw_reflectance", &r.sw_reflectance},
          {"sw_back_reflectance", &r.sw_back_reflectance},
          {"sw_transmittance", &r.sw_transmittance}})
        backend::require_all_in_range(name, values->data(), values->size(), backend::kNoLowerBound,
                                      backend::kNoUpperBound);
}

// A split-optics vector after its default; each must hold `cells` values.
const std::vector<float>& with_default(const std::vector<float>& given, const std::vector<float>& otherwise) {
    // Returns one of its arguments by reference, so neither may be a temporary: the caller keeps
    // both alive while it uses the result.
    return given.empty() ? otherwise : given;
}

// Per primitive, the object-space normal cross(p1 - p0, p2 - p0), turned over
// under an instance that mirrors: its dot product with a ray's object-space
// direction then tells the sides of a medium boundary by the world winding,
// as the processor's boundary query does.
std::vector<GpuFloat4> boundary_object_normals(const std::vector<backend::MeshGeometry>& meshes,
                                               const std::vector<SceneInstance>& instances) {
    // One entry per triangle, instance by instance and in mesh order: a mesh of 2 triangles placed
    // 3 times gives 6 entries.
    std::vector<GpuFloat4> out;
    for (const SceneInstance& instance : instances) {
        const backend::MeshGeometry& mesh = backend::instance_mesh(meshes, instance);
        // With p0 at the origin, p1 = (1, 0, 0) and p2 = (0, 1, 0) the entry is (0, 0, 1), and (0,
        // 0, -1) under a mirroring instance. The length is left as it comes, twice the triangle's
        // area in object space, because a side test needs just the sign.
        const float turn = backend::transform_mirrors(instance.transform.data()) ? -1.0f : 1.0f;
        for (const tarn::int3& t : mesh.indices) {
            const float3 p0 = mesh.vertices[static_cast<std::size_t>(t.x)];
            const float3 n = cross(mesh.vertices[static_cast<std::size_t>(t.y)] - p0,
                                   mesh.vertices[static_cast<std::size_t>(t.z)] - p0);
            out.push_back({turn * n.x, turn * n.y, turn * n.z, 0.0f});
        }
    }
    return out;
}

// The closure kind, energy policy and band count a constant closure reads.
// The policy is stored as passed: any but Rescale refuses optics above 1, so
// it travels as 1 or 0 (its low byte alone could read 257 as Rescale).
uint32_t closure_word(const CompiledOpticalProperty* row, int32_t bands) {
    // The kind sits in bits 0 to 7, the policy in bit 8 and the band count in bits 16 to 31: kind
    // 2 with Rescale and 3 bands packs to 0x00030102. The mask and the clamp to 65,535 keep one
    // field from spilling into the next. A material without a row gets kind 0 and policy 0.
    const uint32_t kind = row != nullptr ? static_cast<uint32_t>(row->closure_kind) & 0xFFu : 0u;
    const uint32_t policy = row != nullptr && row->energy_policy == EnergyPolicy::Rescale ? 1u : 0u;
    return kind | policy << 8 | static_cast<uint32_t>(std::clamp(bands, 0, 0xFFFF)) << 16;
}

}  // namespace

void check_energy_balance_light_counts(int32_t n_bands, std::size_t sun_values, std::size_t sky_values,
                                       std::size_t directional_values) {
    // n_bands must be positive here, since the cast would turn a negative count into a huge one.
    // For 3 bands this wants 3 sun values, 3 sky values and a directional table of either 0 or
    // 1,536 values.
    const auto bands = static_cast<std::size_t>(n_bands);
    if (sun_values != bands || sky_values != bands)
        throw std::invalid_argument("Vulkan energy balance sun and sky arrays must match n_bands" +
                                    backend::named_counts({{"n_bands", n_bands},
                                                  {"sun values", static_cast<int64_t>(sun_values)},
                                                  {"sky values", static_cast<int64_t>(sky_values)}}));
    if (directional_values != 0 && directional_values != bands * kSkyTableValuesPerBand)
        throw std::invalid_argument("Vulkan directional sky must have n_bands * 16 * 32 values" +
                                    backend::named_counts({{"n_bands", n_bands},
                                                  {"values", static_cast<int64_t>(directional_values)}}));
}

void check_energy_balance_albedo_count(int32_t n_bands, int32_t primitives, std::size_t albedo_values) {
    // An empty albedo vector is valid and is read as zeros by the pass. Otherwise 3 bands over 100
    // primitives need 300 values. A negative primitive count is taken as 0.
    const auto cells = static_cast<std::size_t>(n_bands) * static_cast<std::size_t>(std::max(primitives, 0));
    if (albedo_values != 0 && albedo_values != cells)
        throw std::invalid_argument("Vulkan energy balance albedos must have bands * n_primitives values" +
                                    backend::named_counts({{"bands", n_bands},
                                                  {"n_primitives", primitives},
                                                  {"values", static_cast<int64_t>(albedo_values)}}));
}

void VulkanSceneManager::create_energy_balance_pipeline(bool partition, bool constant, bool absorbed, bool turbid) {
    // The caller looks the pipeline up under the same four flags. If the two calls differed, it
    // would bind a variant that was not made here.
    const std::size_t variant = energy_balance_variant(partition, constant, absorbed, turbid);
    // Specialisation constant 0: bit 0 absorbed, bit 1 the turbid walk.
    const uint32_t mode = (absorbed || partition ? 1u : 0u) | (turbid ? 2u : 0u);
    // The value has to be stored before ensure, which reads it while making the pipeline. For mode
    // 0 none is stored, and the shader's own default holds.
    if (mode != 0u) energy_balance_pipeline_.specialize(variant, mode);
    // The partition has a shader file of its own and its own text for failed shader-module and
    // pipeline calls.
    if (partition) {
        energy_balance_pipeline_.ensure(variant, resolve_shader_path(trace_shader_, "energy_balance_partition.spv"),
                                        "main", "energy balance partition");
        return;
    }
    energy_balance_pipeline_.ensure(variant, resolve_shader_path(trace_shader_, energy_balance_shader_file(constant)));
}

const char* VulkanSceneManager::energy_balance_shader_file(bool constant) {
    return constant ? "energy_balance_radiation_constant.spv" : "energy_balance_radiation.spv";
}

bool VulkanSceneManager::energy_balance_uses_constant_variant() const {
    // Media need the general shader even under a constant profile. Answering here also means that
    // a scene with media does not reach the requirements check below.
    if (!media_.media().empty()) return false;
    if (!field_program_requirements_)
        backend::throw_field_program_requirement_mismatch("native scene has no compiler Field requirements");
    return field_program_requirements_->profile == backend::FieldProgramProfile::constant;
}

EnergyBalanceFaces VulkanSceneManager::run_energy_balance_gpu(int32_t band_type, int32_t n_samples,
                                                             float sun_irradiance, float sky_diffuse_radiance,
                                                             float sky_lw_radiance, float sun_dir_x, float sun_dir_y,
                                                             float sun_dir_z, bool two_sided,
                                                             const std::vector<float>& sw_albedos) {
    // The longwave sky is held to its rule in either band, as on every module.
    validation::require_sky_lw_radiance(sky_lw_radiance);
    EnergyBalancePassRequest r;
    r.band_type = band_type;
    r.n_samples = n_samples;
    // The pass takes its light per band, so the single values become vectors of one element.
    r.sun_irradiance = {sun_irradiance};
    // The pass has one sky input for both band types: a longwave run gets the longwave radiance, a
    // shortwave run the diffuse one.
    r.sky_radiance = {band_type == 1 ? sky_lw_radiance : sky_diffuse_radiance};
    r.sun_direction = {sun_dir_x, sun_dir_y, sun_dir_z};
    r.two_sided = two_sided;
    r.sw_albedos = sw_albedos;
    return run_energy_balance_gpu_impl(r);
}

// Runs one pass of 1 to 32 bands. Host-side checks and packing come first, then the uploads, the
// batches of dispatches and the read-back. Top and bottom faces are the return value; direct and
// partition faces go to the last_ members, from which run_energy_balance_multiband_gpu takes them.
EnergyBalanceFaces VulkanSceneManager::run_energy_balance_gpu_impl(const EnergyBalancePassRequest& r) {
    if (!built_ || top_level() == VK_NULL_HANDLE)
        throw std::runtime_error("Vulkan: build the scene before energy-balance transport");
    // Comes before the test for primitives, so a bad request is refused on an empty scene too.
    check_request(r);
    const int32_t primitives = n_primitives();
    if (primitives <= 0) {
        // An empty scene gives empty output. The last_ members keep what an earlier run left, so
        // callers must not read them in this case.
        if (r.sunlit_fraction != nullptr) r.sunlit_fraction->clear();
        return {};
    }
    const auto n = static_cast<std::size_t>(primitives);
    const std::size_t bands = static_cast<std::size_t>(r.n_bands), cells = bands * n;
    check_energy_balance_albedo_count(r.n_bands, primitives, r.sw_albedos.size());
    const float3 d = r.sun_direction;
    // A non-finite direction is refused in every module's words, a zero one in this pass's.
    validation::require_sun_direction(d, false);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Written as a negated comparison so that a NaN length fails too. Zero must be refused because
    // energy_balance_push_constants divides by this length.
    if (!(length > 0.0f))
        throw std::invalid_argument(
            "Vulkan energy balance sun direction must be non-zero" +
            backend::named_values({{"sun_dir_x", d.x}, {"sun_dir_y", d.y}, {"sun_dir_z", d.z}}));
    compile_material_fields();
    const bool capture = r.capture_absorption_partition;
    // The capture is tested first because it has its own shader, whatever the scene's profile is.
    const bool constant = !capture && energy_balance_uses_constant_variant();

    // Packing; every check of the scene's tables comes before any upload.
    const std::vector<backend::PrimitiveGeometry> geometry = primitive_geometry();
    std::vector<GpuEnergyBalancePrimitive> records(n);
    std::vector<int32_t> medium_index(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        const backend::PrimitiveGeometry& g = geometry[i];
        // Guards the lookups by material id that follow, here and in the temperature default
        // further down.
        if (!table_has_entry(g.material_id, static_cast<int64_t>(materials_.size())))
            throw std::runtime_error(
                "Vulkan energy balance primitive references an invalid material" +
                backend::named_counts({{"primitive", static_cast<int64_t>(i)},
                                       {"instance", g.instance_id},
                                       {"material id", g.material_id},
                                       {"materials", static_cast<int64_t>(materials_.size())}}) +
                ": give its mesh one of the scene's materials (add_mesh's material id)");
        const MaterialData& m = materials_[static_cast<std::size_t>(g.material_id)];
        GpuEnergyBalancePrimitive& p = records[i];
        // The record is uploaded as bytes, so fields and padding that are not set below must still
        // be defined.
        std::memset(&p, 0, sizeof p);
        copy3(p.v0, g.vertices[0]);
        copy3(p.v1, g.vertices[1]);
        copy3(p.v2, g.vertices[2]);
        copy3(p.normal, g.normal);
        float* uvs[3] = {p.uv0, p.uv1, p.uv2};
        for (int k = 0; k < 3; ++k) {
            uvs[k][0] = g.uvs[k][0];
            uvs[k][1] = g.uvs[k][1];
        }
        // This field has two meanings: the constant shader gets the material's energy policy, the
        // general one the index of its optical property.
        p.material_selector = constant ? static_cast<int32_t>(energy_policies_[static_cast<std::size_t>(g.material_id)])
                                       : m.property_index;
        p.has_uv = g.has_uv ? 1 : 0;
        // The first three words of the material travel as raw bits. Their order in the record
        // differs from that in the material: word 2 goes to material_word2 and word 1 to
        // surface_model.
        p.material_type = word_of(m, 0);
        p.material_word2 = word_of(m, 2);
        p.surface_model = word_of(m, 1);
        p.scene_min_z = bounds_.min.z;
        p.scene_max_z = bounds_.max.z;
        // A property index outside the compiled table is accepted here and leads to a closure word
        // with kind 0 and policy 0.
        const bool has_row = table_has_entry(m.property_index, static_cast<int64_t>(compiled_optical_.size()));
        p.closure_word = closure_word(has_row ? &compiled_optical_[static_cast<std::size_t>(m.property_index)] : nullptr,
                                      num_bands_);
        medium_index[i] = media_.medium_of_material(g.material_id);
    }
    check_spectral_reads(SpectralReads::materials_and_media);  // its light comes with the request
    check_energy_balance_reads(*this, r.band_type, r.resident_temperatures != nullptr);
    const std::vector<int32_t> first_primitive = instance_primitive_offsets();
    // Without published temperatures a surface emits at its material's
    // temperature, as on the processor.
    require_primitive_state_lengths(state_, n);
    std::vector<float> temperatures = state_.temperatures;
    if (temperatures.empty()) {
        temperatures.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            temperatures[i] = materials_[static_cast<std::size_t>(geometry[i].material_id)].params[2];
    }
    std::vector<float> emissivities = state_.emissivities;
    // Unlike the temperature, which falls back to the material, a missing set of emissivities
    // becomes 0.97 for every primitive.
    if (emissivities.empty()) emissivities.assign(n, kDefaultEmissivity);
    const std::vector<float> albedos = r.sw_albedos.empty() ? std::vector<float>(cells, 0.0f) : r.sw_albedos;
    const std::vector<float> no_transmittance(cells, 0.0f);
    // The defaults chain from one to the next. With albedos of 0.3 alone, front and back both
    // reflect 0.3 and nothing passes through. With a front reflectance as well, the back follows
    // that and not the albedo.
    const std::vector<float>& front = with_default(r.sw_reflectance, albedos);
    const std::vector<float>& back = with_default(r.sw_back_reflectance, front);
    const std::vector<float>& through = with_default(r.sw_transmittance, no_transmittance);
    // The albedos have passed their own count check, so this can fail only for a split vector that
    // the request itself supplied.
    if (front.size() != cells || back.size() != cells || through.size() != cells)
        throw std::invalid_argument(
            "Vulkan split optics have invalid dimensions" +
            backend::named_counts({{"n_bands", r.n_bands},
                                   {"n_primitives", primitives},
                                   {"reflectance values", static_cast<int64_t>(front.size())},
                                   {"back reflectance values", static_cast<int64_t>(back.size())},
                                   {"transmittance values", static_cast<int64_t>(through.size())}}));
    // A Vulkan buffer cannot be empty, so a missing table is uploaded as one zero.
    const std::vector<float> sky_table =
        r.sky_directional_table.empty() ? std::vector<float>{0.0f} : r.sky_directional_table;
    // The table, then the band wavelengths a shortwave run reads; the pass
    // bounds its wavelength look-ups by the count appended here.
    std::vector<float> spectral = spectral_params_;
    std::size_t wavelengths = 0;
    if (r.band_type == 0) {
        // A pass reads from its offset on, so the list has to reach this pass's last band, not
        // merely hold as many entries as the pass has bands.
        if (band_wavelengths_.size() < bands + static_cast<std::size_t>(std::max(r.band_offset, 0)))
            throw std::runtime_error(
                "Vulkan energy balance wavelengths do not cover the process bands: give the scene one band "
                "wavelength (nm) per band with set_thermal_mode(False, wavelengths) before a shortwave run");
        // The whole list goes in, not this pass's part. With 10 spectral parameters and 40
        // wavelengths the buffer holds 50 floats, and the push constants carry 10 as
        // wavelength_offset and 40 as n_wavelengths.
        spectral.insert(spectral.end(), band_wavelengths_.begin(), band_wavelengths_.end());
        wavelengths = band_wavelengths_.size();
    } else {
        spectral.push_back(0.0f);  // a placeholder, no wavelength: a longwave run reads none
    }
    StateFieldTables state;
    std::vector<GpuFieldDescriptor> gpu_fields;
    std::vector<GpuOpticalProperty> gpu_optical;
    std::vector<GpuTexture2DResource> gpu_textures;
    std::vector<float> texel_values, texture_wavelengths;
    // The constant shader gets none of these tables, so they are not packed for it; another buffer
    // fills their bindings below.
    if (!constant) {
        pack_field_tables(descriptors_, compiled_optical_, gpu_fields, gpu_optical);
        pack_texture_resources(field_resources_.textures(), gpu_textures);
        texel_values = pack_texture_values_with_validity(field_resources_);
        texture_wavelengths = field_resources_.wavelengths();
        // Placeholders for a scene without textures, because each of these buffers needs at least
        // one element.
        if (gpu_textures.empty()) gpu_textures.resize(1);
        if (texel_values.empty()) texel_values.push_back(0.0f);
        if (texture_wavelengths.empty()) texture_wavelengths.push_back(0.0f);
        state = pack_state_field_tables(process_state_fields_, process_state_bindings_);
    }
    // Multiband passes over media take the turbid walk; single-band ones never walk.
    const bool turbid = (r.absorbed || capture) && !media_.media().empty();
    const std::vector<GpuFloat4> boundary_normals =
        turbid ? boundary_object_normals(meshes_, instances_) : std::vector<GpuFloat4>{};
    // Without media, one record of zero words but its medium id (byte 388), -1.
    static_assert(sizeof(OpticalTurbidMediumData) == 404);
    // A record of 404 bytes is 101 words, and byte 388 is word 97. The assertion above ties these
    // numbers to the struct, so they have to change together.
    std::vector<uint32_t> media(101, 0u);
    if (media_.media().empty()) {
        media[388 / 4] = 0xFFFFFFFFu;
    } else {
        // Three media give 303 words. The records are copied as they lie in memory, so the
        // struct's layout is also the buffer's layout.
        media.resize(media_.media().size() * 101);
        std::memcpy(media.data(), media_.media().data(), media.size() * sizeof(uint32_t));
    }
    const uint64_t primitive_bytes = n * sizeof(float);
    // One float is needed per primitive: 1,000 primitives take 4,000 bytes. A larger buffer is
    // accepted.
    if (r.resident_temperatures != nullptr && r.resident_temperatures->size < primitive_bytes)
        throw std::invalid_argument("Vulkan resident primitive temperature buffer is too small");
    if (r.resident_emissivities != nullptr && r.resident_emissivities->size < primitive_bytes)
        throw std::invalid_argument("Vulkan resident primitive emissivity buffer is too small");
    // The partition flags come from the primitives' material map, checked
    // before the submission so a malformed map changes nothing.
    std::vector<int32_t> material_of_primitive;
    if (capture) {
        material_of_primitive = primitive_material_ids();
        if (material_of_primitive.size() != n)
            throw std::runtime_error("Vulkan absorption partition primitive material map is malformed");
    }

    // Workspace and uploads.
    if (!energy_balance_workspace_) energy_balance_workspace_ = std::make_unique<EnergyBalanceWorkspace>();
    std::array<Buffer, kEnergyBalanceStorageBuffers>& slot = energy_balance_workspace_->slots;
    const std::string& pass = energy_balance_pipeline_.layout_description().calls.pass;
    // Here s is a workspace slot and not a binding; kSlotOfBinding translates between the two
    // further down.
    const auto grow = [&](std::size_t s, uint64_t bytes) -> Buffer& {
        return ensure_buffer_capacity(context_, slot[s], kWorkspaceUsage, bytes, pass);
    };
    const auto put = [&](std::size_t s, const auto& values) {
        const uint64_t bytes = values.size() * sizeof(values[0]);
        grow(s, bytes).upload(values.data(), bytes);
    };
    const uint64_t cell_bytes = cells * sizeof(float);
    put(0, records);
    put(1, first_primitive);
    put(32, instance_device_primitive_order(*this));
    const bool own_state = r.resident_temperatures == nullptr && r.resident_emissivities == nullptr;
    grow(2, primitive_bytes);
    grow(3, primitive_bytes);
    if (own_state && r.upload_primitive_state) {
        slot[2].upload(temperatures.data(), primitive_bytes);
        slot[3].upload(emissivities.data(), primitive_bytes);
    }
    put(4, albedos);
    put(5, r.sun_irradiance);
    put(6, r.sky_radiance);
    put(7, sky_table);
    put(8, front);
    put(9, back);
    put(10, through);
    // Outputs are sized but not filled: slots 11 and 12 take the top and bottom faces, slot 13 the
    // sunlit fraction.
    grow(11, cell_bytes);
    grow(12, cell_bytes);
    grow(13, primitive_bytes);
    put(14, medium_index);
    put(15, media);
    put(16, spectral);
    if (!constant) {
        put(17, gpu_fields);
        put(18, gpu_optical);
        put(19, gpu_textures);
        put(20, texel_values);
        put(21, texture_wavelengths);
        put(28, state.entries);
        put(29, state.values);
        put(30, state.slot_handles);
    }
    if (turbid) put(31, boundary_normals);
    // The direct part of the result, top in slot 22 and bottom in slot 23, has the same size as
    // the faces.
    grow(22, cell_bytes);
    grow(23, cell_bytes);
    // Four further outputs for a capture: the selected top and bottom in slots 24 and 25, their
    // direct parts in 26 and 27.
    if (capture)
        for (std::size_t k = 24; k < 28; ++k) grow(k, cell_bytes);

    std::vector<const Buffer*> bound(kEnergyBalanceStorageBuffers);
    // Slots and positions differ: bound[7], the top faces, is slot 11, while slot 7, the sky
    // table, is bound[9]. The code from here on goes by positions in bound, which are the binding
    // numbers less 1.
    for (std::size_t b = 0; b < kEnergyBalanceStorageBuffers; ++b) bound[b] = &slot[kSlotOfBinding[b]];
    // The variants share one set layout, so each binding needs a buffer that exists. The
    // field-table slots may not have been created yet, so the spectral buffer, filled on each run,
    // stands in their place.
    if (constant)
        for (const std::size_t b : {17, 18, 19, 20, 21, 28, 29, 30}) bound[b] = &slot[16];
    if (!turbid) bound[31] = &slot[0];  // read by the turbid walk only
    // Without a capture these four positions share slots 11, 12, 22 and 23 through the table. A
    // capture must give them buffers of their own, or the selected parts would land in the same
    // memory as the totals.
    if (capture)
        for (std::size_t b = 24; b < 28; ++b) bound[b] = &slot[b];
    // The given buffer takes the workspace slot's place in the set. It is borrowed for the run;
    // the workspace does not take it over.
    if (r.resident_temperatures != nullptr) bound[2] = r.resident_temperatures;
    if (r.resident_emissivities != nullptr) bound[3] = r.resident_emissivities;

    const std::size_t variant = energy_balance_variant(capture, constant, r.absorbed, turbid);
    // The measured time is close to zero when the variant's pipeline exists already. It is added
    // to a total that grows over runs.
    const auto created = std::chrono::steady_clock::now();
    if (energy_balance_pipeline_.pipeline(variant) == VK_NULL_HANDLE)
        create_energy_balance_pipeline(capture, constant, r.absorbed, turbid);
    pipeline_creation_seconds_ += seconds_since(created);
    // Must follow the pipeline step, because the layouts are null until a first ensure has made
    // them.
    const PassDescriptorSet set(energy_balance_pipeline_, bound, top_level());

    // The dispatch width is 0 for now; it and the primitive and sample ranges are filled in per
    // batch. The spectral count is that of spectral_params_ and not of the uploaded buffer, so
    // that it equals the index where the appended wavelengths begin.
    EnergyBalancePushConstants push = energy_balance_push_constants(
        r, static_cast<uint32_t>(n), 0, static_cast<uint32_t>(spectral_params_.size()),
        static_cast<uint32_t>(wavelengths));
    const bool resident = r.resident != nullptr;
    const auto samples = static_cast<uint64_t>(r.n_samples);
    const uint64_t budget = energy_balance_batch_samples_;
    // Bounds primitives times samples per submission. With a budget of 1,000, 100 samples fit
    // whole and 10 primitives share a batch. 5,000 samples are cut into runs of 992, the largest
    // multiple of 32 within that budget, with one primitive per batch.
    const uint64_t samples_per_batch = samples <= budget ? samples : budget / 32 * 32;
    const uint64_t primitives_per_batch = std::max<uint64_t>(budget / samples_per_batch, 1);
    const auto submitted = std::chrono::steady_clock::now();
    backend::for_each_work_batch(n, primitives_per_batch, [&](const backend::WorkBatch& primitives) {
        // 70,000 primitives make a grid of 65,535 by 2, which starts more groups than there are
        // primitives. primitive_end gives the shader the end of the batch.
        const DispatchGrid grid{std::min<uint32_t>(static_cast<uint32_t>(primitives.count), kMaxGroupsPerRow),
                                static_cast<uint32_t>((primitives.count + kMaxGroupsPerRow - 1) / kMaxGroupsPerRow)};
        push.dispatch_width = grid.x;
        push.first_primitive = static_cast<uint32_t>(primitives.first);
        push.primitive_end = static_cast<uint32_t>(primitives.first + primitives.count);
        // A batch of primitives goes through its whole sample range before the next primitives
        // start: 5,000 samples in steps of 992 take five full submissions and one of 40.
        backend::for_each_work_batch(samples, samples_per_batch, [&](const backend::WorkBatch& part) {
            push.first_sample = static_cast<uint32_t>(part.first);
            push.sample_end = static_cast<uint32_t>(part.first + part.count);
            // True for one submission per run, the last samples of the last primitives, after
            // which the outputs are complete.
            const bool last = primitives.last && part.last;
            context_.immediate_submit([&](VkCommandBuffer cmd) {
                bind_pass(cmd, energy_balance_pipeline_, set, variant);
                push_record(cmd, energy_balance_pipeline_, push);
                dispatch(cmd, grid);
                // The host reads nothing before the final batch, so until then the writes need to
                // be visible to the next dispatch alone. A resident run ends with the same
                // barrier, since its faces are left for another pass on the device.
                if (resident || !last) {
                    barrier_dispatch_to_dispatch(cmd);
                } else {
                    barrier_dispatch_to_host(cmd);
                }
            });
        });
    });
    dispatch_seconds_ += seconds_since(submitted);

    // Hands out pointers to the faces and to the temperatures and emissivities bound for the run,
    // and downloads nothing. The last_ members and the sunlit fraction stay as they were. The
    // workspace still owns its buffers, and the next run writes into the same slots, so the faces
    // have to be used before then.
    if (resident) {
        *r.resident = {bound[7], bound[8], bound[2], bound[3]};
        return {};
    }
    // The absorbed mode hands a failed media look-up back as a negated
    // sunlit fraction (the fault word); it is raised before anything is kept.
    std::vector<float> sunlit;
    // The absorbed mode needs these values for the fault test even when the caller asked for none.
    if (r.sunlit_fraction != nullptr || r.absorbed) sunlit = download_values<float>(*bound[13], n);
    // A value of -3, for example, raises fault 3.
    if (r.absorbed)
        for (const float v : sunlit)
            if (v < 0.0f) transport::raise_transport_fault(static_cast<uint32_t>(-v));
    EnergyBalanceFaces faces;
    faces.first = download_values<float>(*bound[7], cells);
    // A one-sided run leaves the second vector empty.
    if (r.two_sided) faces.second = download_values<float>(*bound[8], cells);
    if (r.sunlit_fraction != nullptr) *r.sunlit_fraction = std::move(sunlit);
    last_absorbed_direct_top_ = download_values<float>(*bound[22], cells);
    if (r.two_sided) {
        last_absorbed_direct_bottom_ = download_values<float>(*bound[23], cells);
    } else {
        // Drops the bottom faces of an earlier two-sided run, which could otherwise be taken for
        // this one's.
        last_absorbed_direct_bottom_.clear();
    }
    if (capture) {
        // Positions 24 and 26 are the top side and 25 and 27 the bottom, so the downloads do not
        // follow the order of the positions.
        last_selected_absorbed_top_ = download_values<float>(*bound[24], cells);
        last_selected_absorbed_direct_top_ = download_values<float>(*bound[26], cells);
        if (r.two_sided) {
            last_selected_absorbed_bottom_ = download_values<float>(*bound[25], cells);
            last_selected_absorbed_direct_bottom_ = download_values<float>(*bound[27], cells);
        } else {
            last_selected_absorbed_bottom_.clear();
            last_selected_absorbed_direct_bottom_.clear();
        }
        // The flags come from the material map checked before the uploads and from the texture
        // bindings, not from anything the device returned.
        last_absorption_partition_valid_ = backend::absorption_partition_flags(material_of_primitive, field_resources_.texture_bindings());
    } else {
        // A run without capture resets the partition results, so that those of an earlier capture
        // cannot be taken for its own. The flags become n zeros, not an empty vector.
        for (std::vector<float>* v : {&last_selected_absorbed_top_, &last_selected_absorbed_bottom_,
                                      &last_selected_absorbed_direct_top_, &last_selected_absorbed_direct_bottom_})
            v->clear();
        last_absorption_partition_valid_.assign(n, 0);
    }
    return faces;
}

EnergyBalancePushConstants VulkanSceneManager::energy_balance_push_constants(const EnergyBalancePassRequest& r,
                                                                             uint32_t n_primitives,
                                                                             uint32_t dispatch_width,
                                                                             uint32_t spectral_values,
                                                                             uint32_t wavelengths) const {
    const float3 d = r.sun_direction;
    // The direction must be non-zero, which run_energy_balance_gpu_impl has checked: (0, 0, 2)
    // gives inv = 0.5 and a pushed direction of (0, 0, 1).
    const float inv = 1.0f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    EnergyBalancePushConstants p{};
    p.n_primitives = n_primitives;
    p.n_samples = static_cast<uint32_t>(r.n_samples);
    p.n_bands = static_cast<uint32_t>(r.n_bands);
    p.band_type = static_cast<uint32_t>(r.band_type);
    p.two_sided = r.two_sided ? 1u : 0u;
    // A negative count is pushed as 0, since the cast alone would make it huge.
    p.repetitions = static_cast<uint32_t>(std::max(repetition_.num_repetitions, 0));
    p.magic = kEnergyBalanceMagic;
    p.dispatch_width = dispatch_width;
    p.sun_direction[0] = d.x * inv;
    p.sun_direction[1] = d.y * inv;
    p.sun_direction[2] = d.z * inv;
    p.tile_x = repetition_.scene_x_size;
    p.tile_y = repetition_.scene_y_size;
    // One band with a positive sun is enough to set the flag. A single-band run may carry a sun at
    // or below 0, which leaves it off.
    p.has_sun = std::any_of(r.sun_irradiance.begin(), r.sun_irradiance.end(), [](float v) { return v > 0.0f; })
                    ? 1.0f
                    : 0.0f;
    // Taken from the request and not from the uploaded table, which holds a placeholder when none
    // was given.
    p.has_sky_table = r.sky_directional_table.empty() ? 0.0f : 1.0f;
    // Sent as a float, which holds whole numbers exactly up to 16,777,216.
    p.max_depth = static_cast<float>(r.max_depth);
    p.n_media = static_cast<uint32_t>(media_.media().size());
    p.wavelength_offset = spectral_values;
    p.band_offset = static_cast<uint32_t>(std::max(r.band_offset, 0));
    // This is 0 in a longwave run, although the spectral buffer then holds one placeholder value
    // at the offset.
    p.n_wavelengths = wavelengths;
    p.scene_extent = transport::scene_box_extent(bounds_.min, bounds_.max);
    return p;
}

}  // namespace tarn::vulkan
