/*
 * Refuses a photon request by throwing before it can reach the shader, with the offending numbers
 * in the message. The two argument checks start from the built scene and go on to grid, photon
 * count and bands, so that later tests may count on positive factors from earlier ones. The
 * spectrum check takes its band count as given and tests only where the blocks lie in the spectral
 * table. Nothing here changes the scene or the request.
 */
#include "vulkan/passes/photons/photon_pass_checks.h"

#include <stdexcept>
#include <string>

#include "common/scene/table_entry.h"
#include "common/validation/requests/photon_request_checks.h"
#include "common/validation/band_count.h"
#include "common/validation/named_values.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {
namespace {

// The pass's band count must be the scene's. A scene of no bands (as after
// clear_for_reuse()) is named as such: its count may well equal the call's.
void check_pass_bands(const VulkanSceneManager& scene, int32_t bands, const char* pass) {
    // Built before either test because both messages end with the same two counts.
    const auto counts = backend::named_counts({{"num_bands", bands}, {"scene bands", scene.num_bands()}});
    if (scene.num_bands() < 1)
        throw std::invalid_argument(std::string(pass) + " needs bands, and the built scene has none" + counts +
                                    ": call scene.set_num_bands(n) with n >= 1 first");
    // The scene's count is at least 1 here, so equality also proves the call's own count positive.
    // That is why neither caller tests num_bands for its sign.
    if (bands != scene.num_bands())
        throw std::invalid_argument(std::string(pass) + " band count must match the built scene" + counts);
}

std::string named_photons(const requests::PhotonRequest& r) {
    return backend::named_counts({{"num_photons", r.num_photons}});
}

// A path takes at least one event, and roulette starts at a depth of 0 or more.
void check_path_depths(const requests::PhotonRequest& r, const char* pass) {
    // The smallest accepted pair is max_depth 1 with rr_depth 0. The two are not compared with
    // each other, so an rr_depth beyond max_depth passes.
    if (r.max_depth < 1 || r.rr_depth < 0)
        throw std::invalid_argument(std::string(pass) +
                                    " path depths are invalid: max_depth must be positive and rr_depth not negative" +
                                    backend::named_counts({{"max_depth", r.max_depth}, {"rr_depth", r.rr_depth}}));
}

}  // namespace

void check_flux_arguments(const VulkanSceneManager& scene, const requests::FluxRequest& r) {
    // Comes first because the band and table tests below read the scene's contents.
    if (!scene.is_built()) throw std::runtime_error("Vulkan: build the scene before simulating flux");
    if (r.nx < 1 || r.ny < 1)
        throw std::invalid_argument("Vulkan flux grid dimensions must be positive" +
                                    backend::named_counts({{"nx", r.nx}, {"ny", r.ny}}));
    // Kept apart from the upper limit so that a count of 0 and a count that is too large get
    // different messages.
    if (r.num_photons < 1)
        throw std::invalid_argument("Vulkan flux photon count must be positive" + named_photons(r));
    // dispatch_photon_batches hands the shader each batch's first photon as a uint32_t, so a
    // larger run would not fit that index.
    if (r.num_photons > kMaxPhotonsPerRun)
        throw std::invalid_argument("Vulkan flux currently supports at most 2^32-1 photons per run" +
                                    named_photons(r));
    check_pass_bands(scene, r.num_bands, "Vulkan flux");
    // By now each factor is known to be at least 1, the bands through check_pass_bands. Keep this
    // call after those tests.
    validation::require_map_index_range({r.nx, r.ny, r.num_bands});
    check_path_depths(r, "Vulkan flux");
    validation::check_sun_chance(r.prob_sun);
    // Both tables must hold something. Whether the sun's and sky's offsets fit the spectral one is
    // left to check_photon_spectra.
    if (scene.materials().empty() || scene.spectral_params().empty())
        throw std::runtime_error("Vulkan flux requires optical scene data");
}

void check_forward_arguments(const VulkanSceneManager& scene, const requests::ForwardRequest& r) {
    if (!scene.is_built()) throw std::runtime_error("Vulkan: build the scene before simulating a radiation field");
    // Heights are the boundaries of layers, so n of them enclose n - 1: five heights make four
    // layers, and two are the fewest that make one. The index range below uses that layer count as
    // its factor.
    if (r.nx < 1 || r.ny < 1 || r.layer_height_count < 2)
        throw std::invalid_argument(
            "Vulkan radiation-field grid is invalid: nx and ny must be positive and layer_heights hold at least 2 "
            "values" + backend::named_counts({{"nx", r.nx}, {"ny", r.ny}, {"layer heights", r.layer_height_count}}));
    // The order test below cannot stand in for this one: a last height of plus infinity is greater
    // than its predecessor and would pass it.
    validation::require_finite_layer_heights(r.layer_heights, r.layer_height_count);
    for (int32_t k = 1; k < r.layer_height_count; ++k) {
        // The negated comparison refuses equal heights as well as falling ones, and would refuse a
        // NaN. For heights 0, 2, 2 it passes k = 1 and throws at k = 2, naming layer_heights[1]
        // and layer_heights[2].
        if (!(r.layer_heights[k] > r.layer_heights[k - 1])) {
            // The labels are named strings because named_values is given their c_str() pointers,
            // which must stay valid while the message is built.
            const std::string lower = "layer_heights[" + std::to_string(k - 1) + "]";
            const std::string upper = "layer_heights[" + std::to_string(k) + "]";
            throw std::invalid_argument("Vulkan radiation-field layer heights must be strictly increasing" +
                                        backend::named_values({{lower.c_str(), r.layer_heights[k - 1]},
                                                               {upper.c_str(), r.layer_heights[k]}}));
        }
    }
    if (r.num_photons < 1 || r.num_photons > kMaxPhotonsPerRun)
        throw std::invalid_argument("Vulkan radiation-field photon count must be in [1, 2^32-1]" + named_photons(r));
    check_pass_bands(scene, r.num_bands, "Vulkan radiation-field");
    // The layered grid is indexed like the flux map, with the layers as one more factor.
    validation::require_map_index_range({r.nx, r.ny, r.num_bands, r.layer_height_count - 1});
    check_path_depths(r, "Vulkan radiation-field");
    validation::check_sun_chance(r.prob_sun);
    // A negative terrain instance is none; any other must name an instance.
    if (r.terrain_instance_id >= 0 && !table_has_entry(r.terrain_instance_id, scene.num_instances()))
        throw std::out_of_range("Vulkan terrain instance id is invalid" +
                                backend::named_counts({{"terrain_instance_id", r.terrain_instance_id},
                                                       {"instances", scene.num_instances()}}));
}

// One lambda serves both spectra, so they share the table size, the band count and the form of the
// message. The sun is tested first, and its failure hides one of the sky.
void check_photon_spectra(const VulkanSceneManager& scene, int32_t bands, const char* pass, SunOffset sun) {
    const auto table = static_cast<int64_t>(scene.spectral_params().size());
    const auto check = [&](const char* what, int32_t offset) {
        if (!table_has_block(offset, bands, table))
            throw std::out_of_range(std::string(pass) + " " + what + " is invalid" +
                                    backend::named_counts({{"spectral offset", offset},
                                                           {"bands", bands},
                                                           {"spectral parameters", table}}));
    };
    const int32_t sun_offset = scene.emitter().spectral_offset;
    // An offset of -1 skips the test under negative_is_none but goes into it under required. With
    // offset 10 and 4 bands the block covers entries 10 to 13, so the table needs at least 14
    // values.
    if (sun == SunOffset::required || sun_offset >= 0) check("sun spectrum", sun_offset);
    const int32_t sky = scene.sky().uniform_offset;
    if (sky >= 0) check("sky spectrum", sky);
}

validation::PhotonMapExtent photon_pass_extent(const VulkanSceneManager& scene) {
    return validation::photon_map_span(scene.repetition(), scene.sensor());
}

}  // namespace tarn::vulkan
