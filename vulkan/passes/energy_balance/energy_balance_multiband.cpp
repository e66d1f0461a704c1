// The multiband energy balance: the shortwave radiation every primitive
// absorbs in any number of bands, by the energy balance pass in its
// absorbed mode, one pass per 32 bands. The field-program contract of the
// selected shader and every check of the request run before any device
// work.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/contract/field_program_mismatch.h"
#include "common/results/multiband_absorbed_faces.h"
#include "common/validation/band_count.h"
#include "vulkan/passes/common/field_program_contract.h"
#include "vulkan/passes/common/pass_execution.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {
namespace {

// The most bands one pass accepts: 70 bands run as passes of 32, 32 and 6.
constexpr int32_t kBandsPerPass = 32;
// A directional sky table holds 512 values per band, so the part for band 32 starts at element
// 16,384.
constexpr std::size_t kSkyTableValuesPerBand = 16 * 32;
constexpr uint64_t kAbsorptionPartitionBit = 0x40;  // FieldQuantity 6 in the requirements' quantity set

// The slice [from, from + count) of a vector, or an empty vector for an
// absent one.
std::vector<float> slice(const std::vector<float>& v, std::size_t from, std::size_t count) {
    // An empty input has a meaning of its own to the pass, which then uses a default or switches
    // the term off, so it must stay empty in each slice.
    if (v.empty()) return {};
    return std::vector<float>(v.begin() + static_cast<std::ptrdiff_t>(from),
                              v.begin() + static_cast<std::ptrdiff_t>(from + count));
}

void place(std::vector<float>& into, const std::vector<float>& part, std::size_t at) {
    // Copies into elements that exist already. The target must hold at least at + part.size()
    // values, as nothing here grows it.
    std::copy(part.begin(), part.end(), into.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

// Picks the shader, checks the request, then either hands it whole to run_energy_balance_gpu_impl
// or cuts it by bands and joins the parts. Direct and partition faces come back through the last_
// members, so they are collected right after each pass, before the next one overwrites them.
backend::EnergyBalanceResult VulkanSceneManager::run_energy_balance_multiband_gpu(
    int32_t n_bands, int32_t n_samples, int32_t max_depth, const std::vector<float>& sun_irradiance,
    const std::vector<float>& sky_diffuse_radiance, const std::vector<float>& sky_directional_table, float sun_dir_x,
    float sun_dir_y, float sun_dir_z, bool two_sided, const std::vector<float>& sw_albedos,
    const std::vector<float>& sw_reflectance, const std::vector<float>& sw_back_reflectance,
    const std::vector<float>& sw_transmittance) {
    compile_material_fields();
    check_spectral_reads(SpectralReads::materials_and_media);  // its light comes with the request
    if (!field_program_requirements_)
        backend::throw_field_program_requirement_mismatch("native scene has no compiler Field requirements");
    const bool capture = (field_program_requirements_->quantities & kAbsorptionPartitionBit) != 0;
    const bool media = !media_.media().empty();
    // The pass makes this choice again from the same conditions when it picks its pipeline. The
    // two must stay in step, or the contract checked below would be for a shader other than the
    // one that runs.
    const bool constant = !capture && !media && field_program_requirements_->profile == backend::FieldProgramProfile::constant;
    const std::string shader = capture ? "energy_balance_partition.spv" : energy_balance_shader_file(constant);
    const FieldProgramSelection contract = check_field_program_contract(
        *this, shader, 128,
        constant ? backend::FieldProgramProfile::constant : backend::FieldProgramProfile::reconstructed);
    reset_energy_balance_timings();

    if (n_bands < 1)
        throw std::invalid_argument("Vulkan energy balance n_bands must be positive" +
                                    backend::named_counts({{"n_bands", n_bands}}));
    backend::require_bands_within_scene("n_bands", n_bands, num_bands(), "Vulkan energy balance ");
    if (max_depth < 1)
        throw std::invalid_argument("Vulkan energy balance max_depth must be positive" +
                                    backend::named_counts({{"max_depth", max_depth}}));
    // The cast relies on the check above: a negative count would turn into a huge unsigned one.
    const auto bands = static_cast<std::size_t>(n_bands);
    check_energy_balance_light_counts(n_bands, sun_irradiance.size(), sky_diffuse_radiance.size(),
                                      sky_directional_table.size());
    const auto n = static_cast<std::size_t>(std::max(n_primitives(), 0));
    const std::size_t cells = bands * n;
    check_energy_balance_albedo_count(n_bands, n_primitives(), sw_albedos.size());
    // One split-optics vector given means that all three must be there in full. The pass itself
    // would fill a missing one from a default, so this entry is stricter.
    const bool split = !sw_reflectance.empty() || !sw_back_reflectance.empty() || !sw_transmittance.empty();
    if (split && (sw_reflectance.size() != cells || sw_back_reflectance.size() != cells ||
                  sw_transmittance.size() != cells))
        throw std::invalid_argument(
            "Vulkan split optics must have bands * n_primitives values" +
            backend::named_counts({{"n_bands", n_bands},
                                   {"n_primitives", n_primitives()},
                                   {"sw_reflectance values", static_cast<int64_t>(sw_reflectance.size())},
                                   {"sw_back_reflectance values", static_cast<int64_t>(sw_back_reflectance.size())},
                                   {"sw_transmittance values", static_cast<int64_t>(sw_transmittance.size())}}));
    // After the counts: the optics are checked band by band, over the bands the scene has.
    check_material_optics(multiband_energy_balance_reads(n_bands));

    backend::EnergyBalanceResult result;
    result.two_sided = two_sided;
    result.partitioned = capture;
    EnergyBalancePassRequest pass;
    pass.band_type = 0;
    pass.n_samples = n_samples;
    pass.max_depth = max_depth;
    pass.sun_direction = {sun_dir_x, sun_dir_y, sun_dir_z};
    pass.two_sided = two_sided;
    // The pass writes through this pointer while it runs; the loop for more than 32 bands replaces
    // it.
    pass.sunlit_fraction = &result.sunlit_fraction;
    pass.absorbed = true;
    pass.capture_absorption_partition = capture;
    if (n_bands <= kBandsPerPass) {
        pass.n_bands = n_bands;
        pass.sun_irradiance = sun_irradiance;
        pass.sky_radiance = sky_diffuse_radiance;
        pass.sky_directional_table = sky_directional_table;
        pass.sw_albedos = sw_albedos;
        pass.sw_reflectance = sw_reflectance;
        pass.sw_back_reflectance = sw_back_reflectance;
        pass.sw_transmittance = sw_transmittance;
        EnergyBalanceFaces faces = run_energy_balance_gpu_impl(pass);
        result.top = std::move(faces.first);
        result.bottom = std::move(faces.second);
        // Without primitives the pass returns before it touches these members, which would still
        // hold the faces of an earlier run.
        if (n > 0) {
            result.direct_top = last_absorbed_direct_top_;
            result.direct_bottom = last_absorbed_direct_bottom_;
            result.partitioned_top = last_selected_absorbed_top_;
            result.partitioned_bottom = last_selected_absorbed_bottom_;
            result.partitioned_direct_top = last_selected_absorbed_direct_top_;
            result.partitioned_direct_bottom = last_selected_absorbed_direct_bottom_;
        }
    } else {
        // The faces need their full size before the loop, since place writes the bands of a pass
        // into existing elements.
        backend::zero_multiband_absorbed_faces(result, cells, two_sided, capture);
        std::vector<float> first_sunlit;
        for (int32_t k = 0; k < n_bands; k += kBandsPerPass) {
            const int32_t m = std::min(kBandsPerPass, n_bands - k);
            const auto from = static_cast<std::size_t>(k), count = static_cast<std::size_t>(m);
            pass.n_bands = m;
            // The arrays of a pass count from its own first band, but the scene's wavelengths
            // cover the whole band range. The offset links the two: a pass at k = 32 with 6 bands
            // needs at least 38 wavelengths.
            pass.band_offset = k;
            pass.sun_irradiance = slice(sun_irradiance, from, count);
            pass.sky_radiance = slice(sky_diffuse_radiance, from, count);
            pass.sky_directional_table =
                slice(sky_directional_table, from * kSkyTableValuesPerBand, count * kSkyTableValuesPerBand);
            // Values are stored band after band, n primitives in each: with n = 10, band 32 starts
            // at element 320.
            pass.sw_albedos = slice(sw_albedos, from * n, count * n);
            pass.sw_reflectance = slice(sw_reflectance, from * n, count * n);
            pass.sw_back_reflectance = slice(sw_back_reflectance, from * n, count * n);
            pass.sw_transmittance = slice(sw_transmittance, from * n, count * n);
            // The fraction is kept from the first pass. Later passes still read it back
            // internally, because the absorbed mode looks there for a transport fault.
            pass.sunlit_fraction = k == 0 ? &first_sunlit : nullptr;
            const EnergyBalanceFaces faces = run_energy_balance_gpu_impl(pass);
            if (n == 0) continue;  // nothing traced; the members hold an earlier pass
            place(result.top, faces.first, from * n);
            place(result.direct_top, last_absorbed_direct_top_, from * n);
            // A one-sided pass returns no bottom faces, so there is nothing to place.
            if (two_sided) {
                place(result.bottom, faces.second, from * n);
                place(result.direct_bottom, last_absorbed_direct_bottom_, from * n);
            }
            if (!capture) continue;
            place(result.partitioned_top, last_selected_absorbed_top_, from * n);
            place(result.partitioned_direct_top, last_selected_absorbed_direct_top_, from * n);
            if (two_sided) {
                place(result.partitioned_bottom, last_selected_absorbed_bottom_, from * n);
                place(result.partitioned_direct_bottom, last_selected_absorbed_direct_bottom_, from * n);
            }
        }
        result.sunlit_fraction = std::move(first_sunlit);
    }
    // The flags depend on materials and texture bindings and not on bands, so those of the last
    // pass serve the whole request. The clear gives the member a known state after the move, and
    // drops older flags when there are no primitives.
    if (n > 0) result.absorption_partition_valid = std::move(last_absorption_partition_valid_);
    last_absorption_partition_valid_.clear();

    result.execution = vulkan_execution_record(backend::ExecutionWorkflow::radiation_field_process,
                                               "vulkan.ray_query.radiation_field_process");
    fill_provenance(result.execution, contract);
    // The pass adds to these totals on each run, so a request split into several passes reports
    // their sum.
    result.execution.pipeline_create_jit_seconds = pipeline_creation_seconds_;
    result.execution.dispatch_seconds = dispatch_seconds_;
    return result;
}

}  // namespace tarn::vulkan
