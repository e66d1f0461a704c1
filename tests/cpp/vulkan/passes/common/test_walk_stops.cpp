// The passes' own walks along the tiles of a periodic scene end on the stop
// word the host raises while it waits for their batch: the leaf transport's
// turbid walk, the photons' walks (surfaces alone, and through turbid media)
// and the microwave walk. Each call is long in its walks, not its count, and
// stops soon after its caller check does, where with the word lowered its
// batch would walk on for some 20 s here.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/contract/compiler_field_program_requirements.h"
#include "common/contract/field_program_requirements.h"
#include "common/execution/caller_check.h"
#include "common/materials/registered_surface_ids.h"
#include "../../lavapipe_device.h"
#include "../../scene_fixture.h"
#include "../../turbid_scenes.h"
#include "vulkan/passes/microwave/microwave_wavefront.h"
#include "vulkan/passes/turbid_leaf_rrt/turbid_leaf_rrt_pass.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using tarn::vulkan::VulkanSceneManager;

// The caller check of the calls: a stop once the deadline has passed.
struct Stopped {};
std::chrono::steady_clock::time_point stop_deadline;
void stop_after_deadline() {
    if (std::chrono::steady_clock::now() >= stop_deadline) throw Stopped{};
}

// One band: a 10 m ground square with a 2 m post in its corner, with
// `leaves` a box of leaves (medium 0) over it, as a tile repeated `count`
// times. The sun is 1.1 degrees over the
// horizon and the measurement plane, where photons start, 1e9 m up: a
// photon's fall across a tile (0.2 m) is below the float step of its height
// there, so every photon walks all the tiles.
void build_tiles(VulkanSceneManager& s, bool leaves, int32_t count) {
    s.set_num_bands(1);
    s.set_thermal_mode(false, {550.0f});
    s.upload_spectral_params({0.5f, 1000.0f});
    vulkan_test::add_lambertian_materials(s, leaves ? 2 : 1);
    s.add_instance(vulkan_test::add_box(s, {0, 0, -0.1f}, {10, 10, 0}, 0, true), 0, 0, 0, 1);
    s.add_instance(vulkan_test::add_box(s, {0, 0, 0}, {0.1f, 0.1f, 2}, 0, true), 0, 0, 0, 1);
    uint64_t domains = tarn::backend::kFieldDomainMesh;
    if (leaves) {
        s.set_optical_turbid_media({1.0f}, {0}, {1}, {0.0f}, {-1, 0});
        s.add_instance(vulkan_test::add_box(s, {4, 4, 0.5f}, {6, 6, 1.5f}, 1, true), 0, 0, 0, 1);
        domains |= tarn::backend::kFieldDomainTurbid;
    }
    s.set_emitter(0, {0.9998f, 0.0f, 0.02f}, 1);
    s.set_measurement_plane(1e9f);
    s.set_repetitive(count, 10.0f, 10.0f);
    s.set_field_program_requirements(tarn::backend::compiler_field_program_requirements(
        "optical_flux", "constant", 0, 0, 0, 0, 0, 0, tarn::backend::kFieldModelDiffuse, domains, false, 1,
        std::string(64, 'a')));
    s.build();
}

// One leaf in no medium 1e9 m over the tile, facing +x, one ray: a walk of
// its ray heads down so gently that its fall across a tile is below the float
// step of its height there, so it walks all the tiles.
tarn::vulkan::TurbidLeafRRTGpuRequest leaf_aloft() {
    tarn::vulkan::TurbidLeafRRTGpuRequest r;
    r.positions = {3.0f, 1.0f, 1e9f};
    r.normals = {1.0f, 0.0f, 0.0f};
    r.medium_ids = {-1};
    r.instance_ids = {-1};
    r.active_medium_offsets = {0, 0};
    r.n_bands = 1;
    r.rays_per_sample = 1;
    r.max_depth = 6;
    r.sun_irradiance = {800.0f};
    r.sky_diffuse_radiance = {30.0f};
    r.medium_reflectance = r.medium_back_reflectance = {0.3f};
    r.medium_transmittance = {0.1f};
    r.sun_dir_x = 0.4f;
    r.sun_dir_y = 0.2f;
    r.sun_dir_z = 0.89f;
    return r;
}

// `rays` passive microwave rays 1 m over the ground, level along +x: each
// walks the 4096 tiles a microwave walk may cross.
tarn::vulkan::MicrowaveWavefrontRequest level_microwave_rays(uint32_t rays) {
    tarn::vulkan::MicrowaveWavefrontRequest r;
    r.active_mode = false;
    r.air_temperature = 290.0f;
    r.soil_count = 1;
    r.response_table_size = 2;
    for (uint32_t k = 0; k < rays; ++k) {
        r.origins.insert(r.origins.end(), {0.0f, 5.0f, 1.0f, 0.0f});
        r.directions.insert(r.directions.end(), {1.0f, 0.0f, 0.0f, 0.0f});
    }
    r.material_map = {0};
    r.passive_soil_table = {250.0f, 260.0f, 0.1f, 0.1f, 250.0f, 260.0f, 0.1f, 0.1f};
    r.active_soil_table = std::vector<float>(8, 0.0f);
    r.smooth_soil_table = std::vector<float>(4, 0.0f);
    r.dihedral_ground_table = std::vector<float>(4, 0.0f);
    return r;
}

class WalkStops : public vulkan_test::LavapipeTest {};

TEST_F(WalkStops, EachPassWalkEndsOnTheWordItsCallerRaises) {
    struct Case {
        const char* name;
        std::function<void(VulkanSceneManager&)> build;  // also compiles the pass's pipeline
        std::function<void(VulkanSceneManager&)> call;
    };
    const auto flux = [](VulkanSceneManager& s) {
        tarn::requests::FluxRequest r;
        r.nx = r.ny = 4;
        r.num_photons = 64;
        r.num_bands = 1;
        r.rr_depth = 5;
        s.simulate_flux(r);
    };
    // Tiles a walk crosses with the word lowered: some 20 s of walking here.
    const auto photons = [&flux](bool leaves, int32_t tiles) {
        return [&flux, leaves, tiles](VulkanSceneManager& s) {
            build_tiles(s, leaves, 1);
            flux(s);
            s.set_repetitive(tiles, 10.0f, 10.0f);
            s.build();
        };
    };
    const Case cases[] = {
        {"the leaf transport's turbid walk",
         [](VulkanSceneManager& s) {
             build_tiles(s, true, 1 << 22);
             tarn::vulkan::TurbidLeafRRTGpuRequest r = leaf_aloft();
             r.positions[2] = 1.0f;  // a walk of a few tiles
             s.run_turbid_leaf_rrt_gpu(r);
         },
         [](VulkanSceneManager& s) { s.run_turbid_leaf_rrt_gpu(leaf_aloft()); }},
        {"the photons' walk over surfaces", photons(false, 1 << 26), flux},
        {"the photons' turbid walk", photons(true, 1 << 23), flux},
        {"the microwave walk",
         [](VulkanSceneManager& s) {
             build_tiles(s, false, 1 << 24);
             s.run_microwave_wavefront(level_microwave_rays(1));
             s.set_microwave_batch_rays(1u << 18);  // one batch of a minute without the word
         },
         [](VulkanSceneManager& s) { s.run_microwave_wavefront(level_microwave_rays(1u << 18)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
        c.build(s);
        stop_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
        const tarn::backend::ScopedCallerCheck check(&stop_after_deadline);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(c.call(s), Stopped);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    }
}

}  // namespace
