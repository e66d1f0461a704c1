// The flux and forward radiation passes' side of the host-shader contract,
// seen through a probe under the flux shader family's file names: checks in
// their order before any Buffer, the variant each scene loads, the parameter
// record, batching and progress, the accumulator bindings and regions, the
// host budget and the transport abort word.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/contract/compiler_field_program_requirements.h"
#include "common/geometry/constants.h"
#include "common/contract/field_program_requirements.h"
#include "common/materials/registered_surface_ids.h"
#include "../../lavapipe_device.h"
#include "../../scene_fixture.h"
#include "../../shader_directory.h"
#include "../../thrown_message.h"
#include "../../turbid_scenes.h"
#include "vulkan/passes/photons/flux_pass_params.h"
#include "vulkan/passes/photons/photon_source_view.h"
#include "vulkan/passes/photons/photon_tally_scales.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn::vulkan;
using tarn::kPiDouble;
using tarn::requests::FluxRequest;
using tarn::requests::ForwardRequest;
using vulkan_test::ShaderDirectory;
using vulkan_test::thrown_message;

// Both the mesh-only helper below and the turbid records that two tests spell out themselves carry
// this one identity, so those records differ only in workflow, profile or domain.
constexpr const char* kIdentity = "3aecd079faa0d5653ce28b0dfcc5c9b4988721a8142cbcf3b6e807028e91e6c5";

// Covers mesh scenes only. A scene with a turbid medium needs the turbid domain bit as well, so
// those tests make the full call themselves.
tarn::backend::FieldProgramRequirements requirements(const char* workflow, const char* profile) {
    return tarn::backend::compiler_field_program_requirements(workflow, profile, 0, 0, 0, 0, 0, 0,
                                                              tarn::backend::kFieldModelDiffuse,
                                                              tarn::backend::kFieldDomainMesh, false, 1, kIdentity);
}

// The probe's integer parts: the host reads them in units of the band's and
// source's scale (`unit`, one band).
std::vector<uint32_t> integers(const std::vector<float>& values, float unit) {
    // Tallies come back as a whole count times `unit`, so dividing and rounding restores the
    // count. The largest count read this way, 2,097,153, lies where floats are 0.25 apart; a
    // rounding step or so in the product and the quotient still rounds to the right integer. A
    // `unit` taken for another photon count or sun share gives wrong integers.
    std::vector<uint32_t> out;
    for (const float v : values) out.push_back(static_cast<uint32_t>(std::lround(v / unit)));
    return out;
}

// Parameter word k as the probe copied it into grid's sky elements, which
// the host returns as grid_diffuse (small words only; the scenes that read
// them start no sky photon, so that the sky's unit is 1).
uint32_t word(const std::vector<float>& dump, std::size_t byte_offset) {
    // Byte offsets divide by 4 to give the element: offset 144 is element 36, which fits the 48
    // elements of the default 8 x 6 grid. A smaller grid would make at() throw.
    return static_cast<uint32_t>(std::lround(dump.at(byte_offset / 4)));
}

// Tests build their own scene managers on the probes that SetUp places in shaders_. The probe
// answers with markers and counts in place of light, and an rr_depth of 97, 98 or 99 makes it act
// out a tally overflow, a very large tally or a transport abort; the requests made here therefore
// use 5.
class FluxPasses : public vulkan_test::LavapipeTest {
protected:
    // A 10 m ground square of one Lambertian material (reflectance 0.5), sun
    // spectrum 1.0 at offset 1 shining straight down, sky 0.2 at offset 2;
    // the extent from the repetition sizes.
    void build_ground(VulkanSceneManager& s, const char* profile = "constant") {
        // Index 0 is the reflectance, 1 the sun and 2 the sky. The sky value only lies in the
        // table: a test that wants a sky calls set_sky(2) itself. With three values and one band,
        // offset 3 is the first invalid one.
        s.upload_spectral_params({0.5f, 1.0f, 0.2f});
        s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject,
                       tarn::kSurfaceLambertianId);
        // The square is two triangles, which is why results per primitive have two rows.
        const int32_t mesh = s.add_mesh({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}},
                                        std::vector<tarn::float3>(4, tarn::float3{0, 0, 1}), {{0, 1, 2}, {0, 2, 3}}, 0, {});
        s.add_instance(mesh, 0.0f, 0.0f, 0.0f, 1.0f);
        // The vector points towards the sun, so +z is light coming straight down and a negative z
        // puts the sun below the horizon.
        s.set_emitter(0, {0.0f, 0.0f, 1.0f}, 1);
        // Zero repetitions keep the ground bounded, while the 10 x 10 tile still gives the passes
        // their extent. Setting a tile size to 0 later is how tests provoke the extent errors.
        s.set_repetitive(0, 10.0f, 10.0f);
        s.set_field_program_requirements(requirements("optical_flux", profile));
        s.build();
    }

    // The scale band 0 of a build_ground scene counts its sun photons in, for a run of `photons`.
    static float unit(const VulkanSceneManager& s, int64_t photons, float prob_sun = 1.0f) {
        // The scale depends on the scene's sources as they are now, so call this after the last
        // change to sun or sky, with the photon count and sun share of the run whose result is
        // read.
        return photon_tally_scales(photon_source_view(s), 1, 10.0f, 10.0f, photons, prob_sun).at(kSunPhotons);
    }

    // A directional sky whose table follows build_ground's three values.
    static void use_directional_sky(VulkanSceneManager& s) {
        // The table grows to 515 values: indices 0 to 2 keep their meaning, so the sun at offset 1
        // stays valid, and the 512 sky entries, all 1, start at index 3.
        std::vector<float> table{0.5f, 1.0f, 0.2f};
        table.resize(3 + 512, 1.0f);
        s.upload_spectral_params(table);
        s.set_directional_sky(3);
    }

    // The default 8 x 6 grid is large enough for the probe to copy the parameter record into it,
    // and the single band matches build_ground's scene.
    static FluxRequest flux(int64_t photons, int32_t nx = 8, int32_t ny = 6) {
        FluxRequest r;
        r.nx = nx;
        r.ny = ny;
        r.num_photons = photons;
        r.num_bands = 1;
        r.rr_depth = 5;
        return r;
    }

    // The request borrows the heights by pointer, so the vector must outlive the simulate call;
    // pass a named vector, not a temporary. A list of n heights bounds n - 1 layers.
    static ForwardRequest forward(const std::vector<float>& heights, int64_t photons) {
        ForwardRequest r;
        r.nx = 8;
        r.ny = 6;
        r.layer_heights = heights.data();
        r.layer_height_count = static_cast<int32_t>(heights.size());
        r.num_photons = photons;
        r.num_bands = 1;
        r.rr_depth = 5;
        return r;
    }

    // A new directory for each test, as gtest makes a new fixture object per test. It holds probes
    // only; the test of the module shaders makes a directory of its own.
    ShaderDirectory shaders_;

    // The probes sit under the names the host looks for. They mark themselves differently, 1 for
    // the general file and 2 for the constant one, so a result shows which file was loaded.
    void SetUp() override {
        LavapipeTest::SetUp();
        shaders_.put_probe("flux_probe_general.spv", "forward_flux.spv");
        shaders_.put_probe("flux_probe_constant.spv", "forward_flux_constant.spv");
    }
};

TEST_F(FluxPasses, FluxChecksComeInOrderBeforeAnyBuffer) {
    VulkanSceneManager s(context(), shaders_.trace_shader());
    // Catches any std::exception and so checks the text alone; the checks further down that name a
    // type also fix the class of the exception.
    const auto message = [&](const FluxRequest& r) {
        return thrown_message<std::exception>([&] { s.simulate_flux(r); });
    };
    EXPECT_EQ(message(flux(1)), "Vulkan: build the scene before simulating flux");
    build_ground(s);
    // Taken after the build, so that whatever the build itself makes or submits is not counted
    // against the refused calls.
    const uint64_t objects = context().pipeline_objects_created(), submissions = context().submissions();
    struct Case {
        FluxRequest request;
        std::string text;
    };
    // Each request is valid but for one field, so the message it brings can only come from that
    // field's check.
    FluxRequest bad_depth = flux(1), bad_bands = flux(1), no_rows = flux(1, 1, 0);
    bad_depth.rr_depth = -1;
    bad_bands.num_bands = 2;
    // The two limits are met exactly one past the edge: 4,294,967,296 photons is 2^32, and 65536 x
    // 32768 elements is 2^31, where a signed 32-bit index ends at 2^31 - 1.
    for (const Case& c : {Case{no_rows, "Vulkan flux grid dimensions must be positive (nx 1, ny 0)"},
                          Case{flux(0), "Vulkan flux photon count must be positive (num_photons 0)"},
                          Case{flux(4'294'967'296),
                               "Vulkan flux currently supports at most 2^32-1 photons per run (num_photons 4294967296)"},
                          Case{bad_bands, "Vulkan flux band count must match the built scene (num_bands 2, scene bands 1)"},
                          Case{flux(1, 65536, 32768),
                               "irradiance-map grid element count exceeds signed device index range"},
                          Case{bad_depth, "Vulkan flux path depths are invalid: max_depth must be positive and rr_depth "
                                          "not negative (max_depth 16, rr_depth -1)"}})
        EXPECT_EQ(message(c.request), c.text);
    // A sun spectrum with fewer values than bands would be read past the table's end; the flux map has no sun
    // without one.
    s.set_emitter(0, {0.0f, 0.0f, 1.0f}, 3);
    // Offset 3 plus one band would need a fourth value, and the table has three.
    EXPECT_EQ(thrown_message<std::out_of_range>([&] { s.simulate_flux(flux(1)); }),
              "Vulkan flux sun spectrum is invalid (spectral offset 3, bands 1, spectral parameters 3)");
    s.set_emitter(0, {0.0f, 0.0f, 1.0f}, -1);
    EXPECT_EQ(thrown_message<std::out_of_range>([&] { s.simulate_flux(flux(1)); }),
              "Vulkan flux sun spectrum is invalid (spectral offset -1, bands 1, spectral parameters 3)");
    // The sun returns to its valid offset so that the sky's offset is the only fault left for the
    // next check.
    s.set_emitter(0, {0.0f, 0.0f, 1.0f}, 1);
    s.set_sky(3);
    EXPECT_EQ(thrown_message<std::out_of_range>([&] { s.simulate_flux(flux(1)); }),
              "Vulkan flux sky spectrum is invalid (spectral offset 3, bands 1, spectral parameters 3)");
    // A valid sky again, or the next call would stop at the spectrum and not at the buffer size.
    s.set_sky(2);
    // A map whose accumulator passes the device's storage range (at most 2^32 - 1 bytes), though
    // its elements (at most 2^29 + 1) fit a signed index.
    const int64_t elements = static_cast<int64_t>(context().max_storage_buffer_range / 8) + 1;
    // Rows are rounded up so that the map has at least `elements` cells of 8 bytes. With a range
    // of 2^32 - 1 bytes, `elements` is 2^29 and this gives 16384 rows; with 2^27 bytes it is
    // 16,777,217 and 513 rows.
    const int32_t wide = 32768, rows = static_cast<int32_t>((elements + wide - 1) / wide);
    EXPECT_EQ(thrown_message<std::overflow_error>([&] { s.simulate_flux(flux(1, wide, rows)); }),
              "Vulkan flux buffer exceeds the device storage-buffer range");
    // None of the refused calls since the baseline may have made a pipeline object or submitted
    // work.
    EXPECT_EQ(context().pipeline_objects_created(), objects);
    EXPECT_EQ(context().submissions(), submissions);
    // The largest photon count passes the checks.
    s.set_repetitive(0, 0.0f, 10.0f);
    // 2^32 - 1 photons is the last count allowed. The zero tile width set just above stops the
    // call at the extent check, so the count is seen to pass without a run of that size.
    EXPECT_EQ(message(flux(4'294'967'295)),
              "irradiance-map scene extent must be at least the minimum normalized float; give the scene a tile "
              "(set_repetitive) or the sensor an orthographic extent (set_sensor's ortho_w and ortho_h)");
    // 65535 x 32768 is 2,147,450,880 elements, just under 2^31, so the index check must let it
    // through; whatever stops the call next is not fixed here.
    EXPECT_NE(message(flux(1, 65535, 32768)), "irradiance-map grid element count exceeds signed device index range");
}

TEST_F(FluxPasses, VariantsLoadTheirFileAndConstantAndShareTheLayouts) {
    VulkanSceneManager s(context(), shaders_.trace_shader());
    build_ground(s);
    // Constant profile, no media: the constant file, constant 0.
    EXPECT_EQ(integers(s.simulate_flux(flux(1)).terrain, unit(s, 1)), (std::vector<uint32_t>{2 * 16 + 0}));
    // Kept to compare with the layout after the other variant has run: both must work with the
    // same one.
    const VkPipelineLayout layout = s.flux_pipelines().layout();
    // Only the constant file has been run so far; after this call the general variant has a
    // pipeline too.
    s.create_flux_pipeline(false, false);
    EXPECT_NE(s.flux_pipeline(kFluxGeneral), VK_NULL_HANDLE);
    // With optical turbid media: the general file, constant 1, on the same layouts.
    s.set_optical_turbid_media({1.0f}, {0}, {1}, {0.1f}, {-1});
    // Same as build_ground's record but for the turbid bit joined to the mesh bit. The profile
    // asked for is still "constant".
    s.set_field_program_requirements(tarn::backend::compiler_field_program_requirements(
        "optical_flux", "constant", 0, 0, 0, 0, 0, 0, tarn::backend::kFieldModelDiffuse,
        tarn::backend::kFieldDomainMesh | tarn::backend::kFieldDomainTurbid, false, 1, kIdentity));
    const auto turbid = s.simulate_flux(flux(1));
    // The terrain marker is the file's number times 16 plus the specialisation constant: 17 means
    // general file and constant 1, where the first run gave 32 for constant file and constant 0.
    EXPECT_EQ(integers(turbid.terrain, unit(s, 1)), (std::vector<uint32_t>{1 * 16 + 1}));
    EXPECT_EQ(turbid.leaf.size(), 3u);  // two primitives and one medium
    EXPECT_EQ(s.flux_pipelines().layout(), layout);
    // The result names the profile that ran, not the "constant" one the requirements were given.
    EXPECT_EQ(turbid.execution.field_program_profile, "reconstructed");
}

TEST_F(FluxPasses, ParametersOfBothPasses) {
    VulkanSceneManager s(context(), shaders_.trace_shader());
    build_ground(s);
    FluxRequest f = flux(3);
    // A negative bounce limit must reach the shader as 0; copied unchanged into an unsigned word
    // it would be a huge number.
    f.max_bounces = -3;
    f.decompose = true;
    const auto r = s.simulate_flux(f);
    const std::vector<float>& p = r.grid_diffuse;
    // Photons, nx and ny are 3, 8 and 6, all different, so words that changed places would show.
    EXPECT_EQ(word(p, 0), 3u);
    EXPECT_EQ(word(p, 4), 1u);
    EXPECT_EQ(word(p, 8), 8u);
    EXPECT_EQ(word(p, 12), 6u);
    EXPECT_EQ(word(p, 28), 0u);  // max_bounces -3
    EXPECT_EQ(word(p, 108), 1u);
    // The word at 128 is 0 for the flux map and 1 for a radiation field, and the word at 132 is
    // the layer count: 1 here, 3 in the second half of the test.
    EXPECT_EQ((std::vector<uint32_t>{word(p, 128), word(p, 132), word(p, 136), word(p, 140)}),
              (std::vector<uint32_t>{0, 1, 0, 1}));
    EXPECT_EQ(word(p, 144), 2u);  // two primitives
    EXPECT_EQ(r.downwelling_direct.size(), 48u);
    EXPECT_EQ(r.execution.executor, "vulkan.ray_query.optical_flux");
    EXPECT_GE(r.execution.pipeline_create_jit_seconds, 0.0);
    EXPECT_GE(r.execution.dispatch_seconds, 0.0);

    // Four heights bound three layers, a number unlike the flux map's single layer, so the layer
    // word cannot match by accident.
    const std::vector<float> heights{0.0f, 1.0f, 2.0f, 4.0f};
    ForwardRequest q = forward(heights, 3);
    q.terrain_instance_id = 0;
    q.per_leaf = true;
    const auto g = s.simulate_forward_radiation(q);
    EXPECT_EQ(g.layers, 3);
    // Checked with ASSERT since the words are read from this grid next. The record lies in the
    // first layer's 48 elements.
    ASSERT_EQ(g.grid_diffuse.size(), 3u * 48u);
    const std::vector<float>& d = g.grid_diffuse;
    EXPECT_EQ((std::vector<uint32_t>{word(d, 28), word(d, 128), word(d, 132), word(d, 136), word(d, 140)}),
              (std::vector<uint32_t>{0, 1, 3, 0, 1}));
    // The radiation field leaves both timings at -1, while the flux map reports zero or more.
    EXPECT_EQ(g.execution.pipeline_create_jit_seconds, -1.0);
    EXPECT_EQ(g.execution.dispatch_seconds, -1.0);
}

TEST_F(FluxPasses, BatchesReportProgressAndCoverEveryPhotonOnce) {
    VulkanSceneManager s(context(), shaders_.trace_shader());
    build_ground(s);
    std::vector<std::pair<int64_t, int64_t>> reports;
    const ProgressCallback progress = [&](int64_t done, int64_t total, float) { reports.emplace_back(done, total); };
    // 2,097,153 is 2^21 + 1, one photon more than the default batch holds, so the second batch has
    // a single photon.
    const auto r = s.simulate_flux(flux(2'097'153), progress);
    EXPECT_EQ(reports, (std::vector<std::pair<int64_t, int64_t>>{{2'097'152, 2'097'153}, {2'097'153, 2'097'153}}));
    // Each photon adds one unit here, so a photon skipped or run twice between batches changes the
    // number.
    EXPECT_EQ(integers(r.grid_direct, unit(s, 2'097'153))[0], 2'097'153u);
    // The count alone would miss a second batch that began again at index 0; this element stands
    // at the last photon index plus one.
    EXPECT_EQ(integers(r.leaf, unit(s, 2'097'153))[0], 2'097'153u);  // the last photon's index was 2,097,152
    // Smaller batches by the hook: the same photons.
    s.set_flux_batch_photons(100);
    // The callback appends to the same vector, so the reports of the first run have to go.
    reports.clear();
    const auto cut = s.simulate_flux(flux(250), progress);
    // 250 photons in batches of 100 run as 100, 100 and 50.
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_EQ(integers(cut.grid_direct, unit(s, 250))[0], 250u);
    EXPECT_EQ(integers(cut.leaf, unit(s, 250))[0], 250u);
}

TEST_F(FluxPasses, ForwardRegionsAndRefusals) {
    VulkanSceneManager s(context(), shaders_.trace_shader());
    const std::vector<float> heights{0.0f, 5.0f};
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { s.simulate_forward_radiation(forward(heights, 1)); }),
              "Vulkan: build the scene before simulating a radiation field");
    build_ground(s);
    // Two ways to have no proper layer: equal neighbours make one of zero thickness, and a single
    // height bounds none.
    const std::vector<float> flat{0.0f, 1.0f, 1.0f}, single{0.0f};
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { s.simulate_forward_radiation(forward(flat, 1)); }),
              "Vulkan radiation-field layer heights must be strictly increasing (layer_heights[1] 1, "
              "layer_heights[2] 1)");
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { s.simulate_forward_radiation(forward(single, 1)); }),
              "Vulkan radiation-field grid is invalid: nx and ny must be positive and layer_heights hold at least 2 "
              "values (nx 8, ny 6, layer heights 1)");
    ForwardRequest bands = forward(heights, 1);
    bands.num_bands = 3;
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { s.simulate_forward_radiation(bands); }),
              "Vulkan radiation-field band count must match the built scene (num_bands 3, scene bands 1)");
    ForwardRequest terrain = forward(heights, 1);
    // The scene has one instance, so 0 is the only valid id and 1 is the first past the end.
    terrain.terrain_instance_id = 1;
    EXPECT_EQ(thrown_message<std::out_of_range>([&] { s.simulate_forward_radiation(terrain); }),
              "Vulkan terrain instance id is invalid (terrain_instance_id 1, instances 1)");
    // 1024 x 1024 cells in 2048 layers: 2^31 elements, one past a signed index.
    std::vector<float> rising(2049);
    // Heights 0, 1, ... 2048 rise strictly, so the height check passes and the element count is
    // what gets refused.
    for (std::size_t k = 0; k < rising.size(); ++k) rising[k] = static_cast<float>(k);
    ForwardRequest big = forward(rising, 1);
    big.nx = 1024;
    big.ny = 1024;
    EXPECT_EQ(thrown_message<std::overflow_error>([&] { s.simulate_forward_radiation(big); }),
              "irradiance-map grid element count exceeds signed device index range");
    // With no tile and no sensor extent there is no area to spread the photons over. The tile and
    // then the sun are put back below, so that each refusal has one cause.
    s.set_repetitive(0, 0.0f, 0.0f);
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { s.simulate_forward_radiation(forward(heights, 1)); }),
              "Vulkan radiation-field scene extent is unknown; give the scene a tile (set_repetitive) or the sensor "
              "an orthographic extent (set_sensor's ortho_w and ortho_h)");
    s.set_repetitive(0, 10.0f, 10.0f);
    s.set_emitter(0, {0.0f, 0.0f, 1.0f}, 3);
    EXPECT_EQ(thrown_message<std::out_of_range>([&] { s.simulate_forward_radiation(forward(heights, 1)); }),
              "Vulkan radiation-field sun spectrum is invalid (spectral offset 3, bands 1, spectral parameters 3)");
    s.set_emitter(0, {0.0f, 0.0f, 1.0f}, 1);

    // With a directional sky the shader's budget stands: every region reads its own marker.
    use_directional_sky(s);
    ForwardRequest q = forward(heights, 5);
    q.per_leaf = true;
    q.terrain_instance_id = 0;
    const auto r = s.simulate_forward_radiation(q);
    // Taken after the sky was changed, since the scale is worked out from the scene's present
    // sources.
    const float u = unit(s, 5);
    EXPECT_EQ(integers(r.grid_direct, u)[0], 5u);
    EXPECT_EQ(integers(r.leaf, u), (std::vector<uint32_t>{5, 0}));  // one row per primitive
    // File number 2 times 16 with constant 0: the radiation field loads the constant file for this
    // scene, as the flux map does.
    EXPECT_EQ(integers(r.terrain, u), (std::vector<uint32_t>{16 * 2}));
    // 13 and 14 are fixed markers of the probe for escaped and incident. They differ, so two
    // regions bound the wrong way round would be noticed.
    EXPECT_EQ(integers(r.escaped, u), (std::vector<uint32_t>{13}));
    EXPECT_EQ(integers(r.incident, u), (std::vector<uint32_t>{14}));
    EXPECT_EQ(word(r.grid_diffuse, 0), 5u);  // the sky's elements are the diffuse split
    // Without per_leaf and terrain those regions are bound but not read.
    const auto bare = s.simulate_forward_radiation(forward(heights, 5));
    EXPECT_TRUE(bare.leaf.empty());
    EXPECT_TRUE(bare.terrain.empty());
}

TEST_F(FluxPasses, HostBudgetReplacesTheShadersWithoutASkyTable) {
    VulkanSceneManager s(context(), shaders_.trace_shader());
    build_ground(s);
    // A unit vector (0.36 + 0.64 = 1) whose z gives the sun a cosine of 0.8 on the flat ground.
    s.set_emitter(0, {0.6f, 0.0f, 0.8f}, 1);
    s.set_sky(2);
    FluxRequest both_sources = flux(4);
    both_sources.prob_sun = 0.5f;
    const auto r = s.simulate_flux(both_sources);
    // The flat 10 m ground is bounded (no repetitions): the light on its footprint.
    const double incident = 100.0 * (kPiDouble * 0.2f + 0.8f * 1.0f);
    // About 142.8: the sky brings pi x 0.2 = 0.628 and the sun 0.8 x 1.0 per square metre, over
    // 100 square metres.
    ASSERT_EQ(r.incident.size(), 1u);
    EXPECT_NEAR(r.incident[0], incident, 1e-5 * incident);
    double absorbed = r.terrain[0];
    for (const float g : r.grid) absorbed += g;
    ASSERT_EQ(r.escaped.size(), 1u);
    // Escaped light is what remains of the incident after terrain and grid. The probe's terrain
    // value is a marker and not real light, so the absorbed sum can exceed the incident; the
    // remainder is then held at 0.
    EXPECT_NEAR(r.escaped[0], std::max(0.0, incident - absorbed), 1e-5 * incident);

    // The shader's values stand after set_directional_sky.
    use_directional_sky(s);
    const auto d = s.simulate_flux(both_sources);
    // The sun share must be the request's 0.5, as it enters the scale.
    const float u = unit(s, 4, 0.5f);
    EXPECT_EQ(integers(d.escaped, u), (std::vector<uint32_t>{13}));
    EXPECT_EQ(integers(d.incident, u), (std::vector<uint32_t>{14}));
    // A sun below the horizon starts no photon and brings nothing in.
    VulkanSceneManager low(context(), shaders_.trace_shader());
    // A new manager, because `s` now has its directional sky and would return the shader's
    // markers.
    build_ground(low);
    low.set_emitter(0, {0.6f, 0.0f, -0.8f}, 1);
    low.set_sky(2);
    // Only the sky's share is left, about 62.8. The tolerance is still taken from the larger
    // total, roughly 0.0014.
    EXPECT_NEAR(low.simulate_flux(both_sources).incident[0], 100.0 * kPiDouble * 0.2f, 1e-5 * incident);
}

TEST_F(FluxPasses, TransportAbortBitsComeBackWithTheResult) {
    VulkanSceneManager s(context(), shaders_.trace_shader());
    build_ground(s);
    FluxRequest f = flux(10);
    // At this depth the probe raises its abort bits. They come back as flags beside a result and
    // not as an exception.
    f.rr_depth = 99;
    EXPECT_EQ(s.simulate_flux(f).native_error_flags, 2u);
    const std::vector<float> heights{0.0f, 5.0f};
    ForwardRequest q = forward(heights, 10);
    q.rr_depth = 99;
    EXPECT_EQ(s.simulate_forward_radiation(q).native_error_flags, 2u);
    // An ordinary run on the same scene reports 0, so the abort word of the earlier runs does not
    // carry over.
    EXPECT_EQ(s.simulate_flux(flux(10)).native_error_flags, 0u);
}

TEST_F(FluxPasses, TalliesAreDrainedBetweenBatchesAndAnOverflowNamesItsTally) {
    VulkanSceneManager s(context(), shaders_.trace_shader());
    build_ground(s);
    s.set_flux_batch_photons(100);
    FluxRequest f = flux(250);
    // This depth makes the probe add 2^31 units to the first upwelling element in each batch; 250
    // photons in batches of 100 make three.
    f.rr_depth = 98;
    // Three batches of 2^31 units in one element, which a 32-bit integer word alone would wrap.
    const auto r = s.simulate_flux(f);
    // 3 x 2^31 is 6,442,450,944, above the 2^32 that a 32-bit word can hold; without a drain
    // between batches such a word would be left at 2^31.
    EXPECT_FLOAT_EQ(r.upwelling.at(0), static_cast<float>(3.0 * 0x1p31 * unit(s, 250)));
    EXPECT_EQ(integers(r.grid_direct, unit(s, 250))[0], 250u);
    // Now the probe drives the leaf tally past its range. The run must throw and name that tally,
    // not return a wrapped number.
    f.rr_depth = 97;
    // Both passes share this text; only the name of the pass in front of it differs.
    const std::string tail =
        " tally \"leaf\" passed the range of its fixed-point accumulators: one photon added 2^36 times the power a "
        "photon of its band and source starts with, or one batch half that to one element. No result was returned.";
    EXPECT_EQ(thrown_message<std::overflow_error>([&] { s.simulate_flux(f); }), "Vulkan flux" + tail);
    const std::vector<float> heights{0.0f, 5.0f};
    ForwardRequest q = forward(heights, 10);
    q.rr_depth = 97;
    EXPECT_EQ(thrown_message<std::overflow_error>([&] { s.simulate_forward_radiation(q); }),
              "Vulkan radiation-field" + tail);
}

TEST_F(FluxPasses, MapsOfTheModuleShadersDoNotDependOnBatchingOrRepetition) {
    // This directory holds the module's own shaders, so real photons are traced here and the
    // values are light, not markers.
    ShaderDirectory module;
    module.put_module_shader("forward_flux_constant.spv");
    module.put_module_shader("forward_flux.spv");
    // The constant-profile ground, and the same ground under a leaf slab (the turbid photon).
    for (const bool turbid : {false, true}) {
        VulkanSceneManager s(context(), module.trace_shader());
        if (turbid) {
            s.upload_spectral_params({0.5f, 1.0f, 0.2f});
            // Two materials alike, so that the ground box can use 0 and the slab 1, and the medium
            // can be tied to the slab alone.
            s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject,
                           tarn::kSurfaceLambertianId);
            s.add_material(tarn::MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject,
                           tarn::kSurfaceLambertianId);
            // The ground is a thin box with its top at z = 0, and the slab spans z 0.5 to 1.5,
            // reaching 1 past the ground on every side.
            s.add_instance(vulkan_test::add_box(s, {0, 0, -0.1f}, {10, 10, 0}, 0, true), 0, 0, 0, 1);
            s.add_instance(vulkan_test::add_box(s, {-1, -1, 0.5f}, {11, 11, 1.5f}, 1, true), 0, 0, 0, 1);
            // In the last list the ground has -1, no medium, and the slab 0, the first medium.
            s.set_optical_turbid_media({2.0f}, {0}, {1}, {0.0f}, {-1, 0});
            s.set_repetitive(100, 10.0f, 10.0f);
            // The plane lies at z = 2, above the slab's top at 1.5.
            s.set_measurement_plane(2.0f);
            s.set_field_program_requirements(tarn::backend::compiler_field_program_requirements(
                "optical_flux", "constant", 0, 0, 0, 0, 0, 0, tarn::backend::kFieldModelDiffuse,
                tarn::backend::kFieldDomainMesh | tarn::backend::kFieldDomainTurbid, false, 1, kIdentity));
            s.build();
        } else {
            build_ground(s);
        }
        s.set_emitter(0, {0.5f, 0.0f, 0.8f}, 1);
        s.set_sky(2);
        FluxRequest f = flux(3000, 4, 4);
        f.prob_sun = 0.7f;
        f.decompose = true;
        const auto whole = s.simulate_flux(f);
        const auto again = s.simulate_flux(f);
        // 3000 photons in batches of 700 run as four full batches and one of 200. `again` repeats
        // the uncut run, so a difference there would come from repetition and not from batching.
        s.set_flux_batch_photons(700);
        const auto cut = s.simulate_flux(f);
        // Floats are compared for exact equality on purpose. The tallies add up in fixed point,
        // where the order of additions does not matter, so batching may not change even the last
        // bit.
        for (const auto* r : {&again, &cut}) {
            EXPECT_EQ(r->downwelling, whole.downwelling) << turbid;
            EXPECT_EQ(r->upwelling, whole.upwelling) << turbid;
            EXPECT_EQ(r->downwelling_diffuse, whole.downwelling_diffuse) << turbid;
            EXPECT_EQ(r->grid, whole.grid) << turbid;
            EXPECT_EQ(r->leaf, whole.leaf) << turbid;
            EXPECT_EQ(r->terrain, whole.terrain) << turbid;
        }
        // Maps that were all zero would also be equal; these sums show that light did arrive.
        double down = 0.0, grid = 0.0;
        for (const float v : whole.downwelling) down += v;
        for (const float v : whole.grid) grid += v;
        EXPECT_GT(down, 0.0);
        EXPECT_EQ(grid > 0.0, turbid);  // only leaves absorb into the grid: the ground is the terrain
        EXPECT_EQ(whole.execution.field_program_profile, turbid ? "reconstructed" : "constant");
    }
}

}  // namespace
