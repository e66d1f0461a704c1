// The Vulkan LiDAR pass: its pipeline families, the checks before any
// upload and their order, the workspace, the direct-mode readback and the
// timeline of its returns.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../lavapipe_device.h"
#include "../../scene_fixture.h"
#include "../../shader_directory.h"
#include "../../thrown_message.h"
#include "lidar_scenes.h"
#include "vulkan/passes/lidar/lidar_direct_records.h"
#include "vulkan/passes/lidar/lidar_workspace.h"
#include "vulkan/passes/backward/optical_record_tables.h"
#include "vulkan/scene/scene_tables.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn;
using vulkan::LidarVariant;
using vulkan::VulkanSceneManager;
using vulkan_test::LidarPulses;

// Runs the LiDAR pass on the fixture's device and judges it by what the host can see: pipeline
// handles and object counts, exception texts, workspace slots and returned records. Apart from the
// layout tests, the device tests share one path: build the plane of lidar_scenes.h, fill a request
// and call simulate_lidar. A request only views the vectors it was filled from, so those stay
// alive across the call. Where the dispatch itself is tested, a probe shader stands in under the
// direct shader's file name and reports through the ordinary return records. The two plain TESTs
// cover host-side packing and need no device.
class LidarPass : public vulkan_test::LavapipeTest {};

// Every failure of `f` as "<type>: <message>".
template <class F>
std::string failure(F&& f) {
    // std::overflow_error derives from std::runtime_error, so its handler has to come first; the
    // other way round an overflow would be reported as "runtime: ". std::invalid_argument is a
    // logic_error and could stand anywhere. Exceptions of other types pass through to the test
    // framework.
    try {
        f();
    } catch (const std::overflow_error& e) {
        return std::string("overflow: ") + e.what();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime: ") + e.what();
    }
    return "no error";
}

// The first argument of create_lidar_pipeline picks the constant family and the second the
// direct-only pipeline, so (false, true) is the one combination refused. `p` is a reference, so
// each check sees the state left by the latest call.
TEST_F(LidarPass, PipelineFamiliesShareTheirLayouts) {
    VulkanSceneManager scene(context(), vulkan_test::module_trace_shader());
    const auto& p = scene.lidar_pipelines();
    EXPECT_EQ(vulkan_test::thrown_message<std::invalid_argument>([&] { scene.create_lidar_pipeline(false, true); }),
              "Vulkan direct-only LiDAR requires the constant Field profile");
    // Before the first successful create, both families hold null handles; the refused call just
    // above must not have made a layout either.
    for (const vulkan::PassPipelines* family : {&p.general(), &p.constant()}) {
        EXPECT_EQ(family->set_layout(), VK_NULL_HANDLE);
        EXPECT_EQ(family->layout(), VK_NULL_HANDLE);
    }
    for (LidarVariant v : {LidarVariant::general, LidarVariant::constant, LidarVariant::direct_constant})
        EXPECT_EQ(p.pipeline(v), VK_NULL_HANDLE);

    // The counter is compared with this baseline because it runs for the whole context. The first
    // create accounts for three objects and the second for one, its pipeline, since it reuses the
    // layouts.
    const uint64_t objects = context().pipeline_objects_created();
    scene.create_lidar_pipeline(true, false);
    // Copies of the handles, kept to show that neither the second create nor the refused one
    // replaces the layouts that existing pipelines were made with.
    const VkDescriptorSetLayout set_layout = p.constant().set_layout();
    const VkPipelineLayout layout = p.constant().layout();
    scene.create_lidar_pipeline(true, true);
    // One set layout, one pipeline layout and two pipelines.
    EXPECT_EQ(context().pipeline_objects_created(), objects + 4);
    EXPECT_EQ(p.constant().set_layout(), set_layout);
    EXPECT_EQ(p.constant().layout(), layout);
    EXPECT_NE(p.pipeline(LidarVariant::constant), VK_NULL_HANDLE);
    EXPECT_NE(p.pipeline(LidarVariant::direct_constant), VK_NULL_HANDLE);
    EXPECT_EQ(p.general().set_layout(), VK_NULL_HANDLE);
    // A refused request leaves the objects that exist as they are.
    EXPECT_THROW(scene.create_lidar_pipeline(false, true), std::invalid_argument);
    EXPECT_EQ(context().pipeline_objects_created(), objects + 4);
    EXPECT_EQ(p.constant().set_layout(), set_layout);
    EXPECT_EQ(p.constant().layout(), layout);
    EXPECT_EQ(p.general().layout(), VK_NULL_HANDLE);
    EXPECT_EQ(p.pipeline(LidarVariant::general), VK_NULL_HANDLE);
    // Destroying takes the layouts as well as the pipelines, which returns the family to the null
    // state checked at the start.
    scene.destroy_lidar_pipeline();
    EXPECT_EQ(p.pipeline(LidarVariant::constant), VK_NULL_HANDLE);
    EXPECT_EQ(p.constant().set_layout(), VK_NULL_HANDLE);
}

// A pipeline layout that fails takes its new set layout with it, so the
// next call makes both again instead of skipping to a pipeline without one.
TEST_F(LidarPass, AFailedPipelineLayoutLeavesNothingAndTheNextCallMakesAUsablePair) {
    vulkan::LidarPipelines p(context());
    vulkan::PassPipelines& family = p.family(LidarVariant::constant);
    // The stub returns the error without writing a handle. By then the family has already made its
    // set layout, so the null set layout checked below shows that the failure path gives it back.
    // The -2 in the message is the value of VK_ERROR_OUT_OF_DEVICE_MEMORY.
    family.replace_pipeline_layout_call(
        [](VkDevice, const VkPipelineLayoutCreateInfo*, const VkAllocationCallbacks*, VkPipelineLayout*) {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        });
    const std::string trace = vulkan_test::module_trace_shader();
    EXPECT_EQ(vulkan_test::thrown_message<std::runtime_error>([&] { p.create(true, false, trace); }),
              "Vulkan: vkCreatePipelineLayout(lidar) failed (-2)");
    EXPECT_EQ(family.set_layout(), VK_NULL_HANDLE);
    EXPECT_EQ(family.layout(), VK_NULL_HANDLE);
    EXPECT_EQ(p.pipeline(LidarVariant::constant), VK_NULL_HANDLE);

    family.replace_pipeline_layout_call(&vkCreatePipelineLayout);
    // Counted from here so that objects made during the failed attempt play no part. A set layout
    // left over from that attempt would show as 2 new objects instead of 3.
    const uint64_t objects = context().pipeline_objects_created();
    p.create(true, true, trace);
    EXPECT_EQ(context().pipeline_objects_created(), objects + 3);  // set layout, pipeline layout, pipeline
    EXPECT_NE(family.set_layout(), VK_NULL_HANDLE);
    EXPECT_NE(family.layout(), VK_NULL_HANDLE);
    EXPECT_NE(p.pipeline(LidarVariant::direct_constant), VK_NULL_HANDLE);
    p.create(true, false, trace);  // the pair serves the family's second pipeline
    EXPECT_EQ(context().pipeline_objects_created(), objects + 4);
    EXPECT_NE(p.pipeline(LidarVariant::constant), VK_NULL_HANDLE);
}

// Sections start on 256-byte steps, and the largest record here, 80 bytes, fits in one step, so
// section k starts at 256 * k. The data ends with the last record and is not padded: 2304 + 4 =
// 2308 bytes. An empty table still gets one record, so no section has a size of zero.
TEST(LidarWorkspaceSections, EmptyTablesStandAsOneZeroRecordAt256ByteSteps) {
    vulkan::SceneTables tables;
    tables.spectral = {0.25f, 900.0f};
    const vulkan::LidarSectionTable t = vulkan::pack_lidar_sections(tables, vulkan::StateFieldTables{});
    const std::array<uint64_t, 10> offsets{0, 256, 512, 768, 1024, 1280, 1536, 1792, 2048, 2304};
    const std::array<uint64_t, 10> bytes{8, 32, 32, 80, 4, 4, 32, 4, 4, 4};
    EXPECT_EQ(t.offsets, offsets);
    EXPECT_EQ(t.bytes, bytes);
    ASSERT_EQ(t.data.size(), 2308u);
    float a[2];
    std::memcpy(a, t.data.data(), sizeof(a));
    EXPECT_EQ(a[0], 0.25f);
    EXPECT_EQ(a[1], 900.0f);
    // The two spectral floats fill bytes 0 to 7. All bytes after them must be zero, the gaps
    // between sections included.
    for (std::size_t i = 8; i < t.data.size(); ++i) ASSERT_EQ(t.data[i], 0) << i;
}

TEST(LidarDirectRecords, CountsAreClampedAndWordsCopiedBitForBit) {
    struct Count {
        int32_t counter, pulses;
        uint32_t expected;
    };
    // The count is held between 0 and the number of pulses: a counter of 9 for 4 pulses gives 4,
    // and -3 gives 0 rather than a huge unsigned number.
    for (const Count& c : {Count{0, 4, 0}, Count{-3, 4, 0}, Count{3, 4, 3}, Count{9, 4, 4}})
        EXPECT_EQ(vulkan::lidar_direct_hit_count(c.counter, c.pulses), c.expected) << c.counter;

    // Builds a float from its bit pattern; a cast would convert the integer's value instead.
    const auto word = [](uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, sizeof(f));
        return f;
    };
    // A quiet NaN with a payload, a denormal and a negative zero survive.
    const vulkan::GpuLidarDirectHit hit{word(0x7fc01234u), word(0x00000001u), word(0x80000000u), 1.5f, 2.0f, 7.25f};
    std::vector<lidar::LidarReturnRecord> points;
    // Two hits are passed with a count of 1, so the count and not the vector's length decides how
    // many are appended. The later call with 0 adds nothing and keeps the record already there.
    vulkan::append_direct_records({hit, hit}, 1, points);
    ASSERT_EQ(points.size(), 1u);
    // A return record has eight floats: the position, the intensity, two fields that direct mode
    // fills with 1, the range and the pulse index.
    const lidar::LidarReturnRecord expected{hit.x, hit.y, hit.z, hit.intensity, 1.0f, 1.0f, hit.range,
                                            hit.pulse_index};
    // Compared as bytes because == cannot do it: a NaN differs from itself, and a negative zero
    // equals a positive one.
    EXPECT_EQ(std::memcmp(points[0].data(), expected.data(), sizeof(expected)), 0);
    vulkan::append_direct_records({hit}, 0, points);
    EXPECT_EQ(points.size(), 1u);
}

// One row of the check table. `edit` is a plain function pointer, so its lambdas cannot capture;
// data they need must have static storage.
struct CheckCase {
    const char* name;
    void (*edit)(requests::LidarRequest&, VulkanSceneManager&);
    const char* expected;
};

// Each row starts from a valid request on a freshly built plane and spoils it. The null workspace
// afterwards shows that the refusal came before the pass allocated anything.
TEST_F(LidarPass, ChecksComeInOrderBeforeAnyUpload) {
    LidarPulses pulses;
    pulses.add({0, 0, 10}, {0, 0, -1});
    static const double kNan = std::numeric_limits<double>::quiet_NaN();
    // Static so that the captureless lambdas below can name them, and so that the views pointing
    // at them stay valid during the call.
    static std::vector<float> zero_direction{0.0f, 0.0f, 0.0f};
    static std::vector<double> nan_time{kNan};
    // In the first row, adding a square after build() makes the scene count as unbuilt again. The
    // empty window sets both ends to the default maximum of 100, so equal ends are refused, not
    // just reversed ones.
    const CheckCase cases[] = {
        {"unbuilt", [](requests::LidarRequest&, VulkanSceneManager& s) { vulkan_test::add_unit_square(s); },
         "runtime: Vulkan: build the scene before LiDAR simulation"},
        {"no pulses", [](requests::LidarRequest& r, VulkanSceneManager&) { r.num_pulses = 0; },
         "invalid: Vulkan LiDAR num_pulses must be positive (num_pulses 0)"},
        {"short origins", [](requests::LidarRequest& r, VulkanSceneManager&) { r.pulse_origins.size = 2; },
         "invalid: Vulkan LiDAR pulse origin/direction arrays must have [num_pulses * 3] (num_pulses 1, pulse_origins "
         "values 2, pulse_directions values 3)"},
        {"long times", [](requests::LidarRequest& r, VulkanSceneManager&) { r.pulse_times.size = 2; },
         "invalid: Vulkan LiDAR pulse_times must have num_pulses values (num_pulses 1, pulse_times values 2)"},
        {"nan time", [](requests::LidarRequest& r, VulkanSceneManager&) { r.pulse_times.data = nan_time.data(); },
         "invalid: transient pulse emission times must be finite"},
        {"no wavelengths", [](requests::LidarRequest& r, VulkanSceneManager&) { r.num_wavelengths = 0; },
         "invalid: Vulkan LiDAR num_wavelengths must be positive (num_wavelengths 0)"},
        {"zero bin width", [](requests::LidarRequest& r, VulkanSceneManager&) { r.range_resolution = 0.0f; },
         "invalid: Vulkan LiDAR range_resolution must be positive (range_resolution 0)"},
        {"empty window", [](requests::LidarRequest& r, VulkanSceneManager&) { r.min_range = r.max_range; },
         "invalid: Vulkan LiDAR max_range must exceed min_range (min_range 100, max_range 100)"},
        {"contract before wavelengths",
         [](requests::LidarRequest& r, VulkanSceneManager& s) {
             // Two faults at once: two wavelengths on a one-band scene, and requirements that do
             // not match an untextured scene. The contract message must win, which fixes the order
             // of the two checks.
             r.num_wavelengths = 2;
             s.set_field_program_requirements(backend::compiler_field_program_requirements(
                 "lidar", "sampled", 0x2, 0x1, 0x1, 0x2, 0x1, 0x2, 0x1, 0x1, false, 1, std::string(64, 'a')));
         },
         "runtime: Field program requirement mismatch: compiler and native minimum profiles differ. No fallback was "
         "performed."},
        // A count past the scene's bands is refused as such, before the wavelengths it would need.
        {"more wavelengths than bands", [](requests::LidarRequest& r, VulkanSceneManager&) { r.num_wavelengths = 2; },
         "invalid: num_wavelengths must not exceed the scene's band count (num_wavelengths 2, scene bands 1)"},
        {"no band wavelengths",
         [](requests::LidarRequest&, VulkanSceneManager& s) { s.set_thermal_mode(false, {}); },
         "invalid: Vulkan LiDAR requires one physical wavelength per band (num_wavelengths 1, band wavelengths 0): "
         "give the scene num_wavelengths band wavelengths (nm) with set_thermal_mode(False, wavelengths)"},
        {"zero direction",
         [](requests::LidarRequest& r, VulkanSceneManager&) { r.pulse_directions.data = zero_direction.data(); },
         "invalid: LiDAR pulse directions must be finite and non-zero"},
        {"no footprint", [](requests::LidarRequest& r, VulkanSceneManager&) { r.beam_samples_per_dim = 0; },
         "invalid: LiDAR beam_samples_per_dim must not be 0 (a negative value takes the centre sample alone)"},
    };
    for (const CheckCase& c : cases) {
        VulkanSceneManager scene(context(), vulkan_test::module_trace_shader());
        vulkan_test::build_plane(scene, 0.5f);
        requests::LidarRequest r = pulses.request();
        // The edit runs after build_plane, so it can undo the built state or replace the constant
        // requirements that build_plane set.
        c.edit(r, scene);
        EXPECT_EQ(failure([&] { scene.simulate_lidar(r); }), c.expected) << c.name;
        EXPECT_EQ(scene.lidar_workspace(), nullptr) << c.name;
    }
}

TEST_F(LidarPass, WaveformSizesAreRefusedBeforeAnyBuffer) {
    VulkanSceneManager scene(context(), vulkan_test::module_trace_shader());
    vulkan_test::build_plane(scene, 0.5f);
    // 2^31 floats: 16,384 pulses of 131,072 bins.
    std::vector<float> origins(3 * 16384, 10.0f), directions(3 * 16384, -1.0f);
    std::vector<double> times(16384, 0.0);
    requests::LidarRequest r;
    r.pulse_origins = requests::vector_view(origins.data(), static_cast<int64_t>(origins.size()));
    r.pulse_directions = requests::vector_view(directions.data(), static_cast<int64_t>(directions.size()));
    r.pulse_times = requests::vector_view(times.data(), static_cast<int64_t>(times.size()));
    r.num_pulses = 16384;
    r.range_resolution = 1.0f;
    // With bins 1 wide, the range 131071.5 ends halfway through the last bin, number 131071
    // counted from 0. The product 2^14 * 2^17 = 2^31 is one more than the largest signed 32-bit
    // value.
    r.max_range = 131071.5f;
    EXPECT_EQ(failure([&] { scene.simulate_lidar(r); }),
              "overflow: LiDAR waveform length exceeds native device indexing");
    // One pulse whose waveform passes the storage range, where that takes
    // fewer floats than a 32-bit index reaches.
    const uint64_t floats = context().max_storage_buffer_range / 4 + 1;
    if (floats < (uint64_t{1} << 31) - 1024) {
        r.num_pulses = 1;
        // The views shrink along with num_pulses; otherwise the array shape check would refuse the
        // request before its size is looked at.
        r.pulse_origins.size = r.pulse_directions.size = 3;
        r.pulse_times.size = 1;
        // The margin covers rounding in the conversion to float. For a storage range of 2^27
        // bytes, `floats` is 33,554,433, which becomes 33,554,432 as a float; the factor lifts it
        // clearly past the limit.
        r.max_range = static_cast<float>(floats) * 1.001f;
        EXPECT_EQ(failure([&] { scene.simulate_lidar(r); }),
                  "overflow: Vulkan LiDAR buffer exceeds the device storage-buffer range");
    }
    EXPECT_EQ(scene.lidar_workspace(), nullptr);
}

TEST_F(LidarPass, BinCountsKeyAndWorkspaceOfConstantScenes) {
    VulkanSceneManager scene(context(), vulkan_test::module_trace_shader());
    vulkan_test::build_plane(scene, 0.5f);
    LidarPulses pulses;
    pulses.add({0, 0, 10}, {0, 0, -1});
    struct Window {
        float min_range, max_range, resolution;
        int32_t bins;
    };
    // The counts follow floor(range / resolution) + 1. A range of exactly one bin width gives 2
    // bins, the next smaller float gives 1, and 100 / 0.15 = 666.67 gives 667.
    for (const Window& w : {Window{0.0f, 0.15f, 0.15f, 2}, Window{0.0f, std::nextafter(0.15f, 0.0f), 0.15f, 1},
                            Window{0.0f, 100.0f, 0.15f, 667}}) {
        requests::LidarRequest r = pulses.request(true);
        r.min_range = w.min_range;
        r.max_range = w.max_range;
        r.range_resolution = w.resolution;
        EXPECT_EQ(scene.simulate_lidar(r).num_bins, w.bins) << w.max_range;
    }
    const lidar::LidarResult result = scene.simulate_lidar(pulses.request());
    EXPECT_EQ(result.execution.field_program_profile, "constant");
    EXPECT_EQ(result.execution.field_program_key, "vulkan:lidar:mesh:constant:128:v1");
    EXPECT_EQ(result.execution.field_program_source_sha256.size(), 64u);
    // The workspace exists once a pass has run, and it stays with the scene, so its slots can be
    // inspected after the call.
    ASSERT_NE(scene.lidar_workspace(), nullptr);
    const auto& slots = scene.lidar_workspace()->slots;
    EXPECT_EQ(slots[vulkan::kLidarTexcoords].buffer, VK_NULL_HANDLE);  // constant passes bind none
    // One pulse of 667 bins needs 2,668 bytes. The test asks for at least that, which leaves the
    // slot free to be larger.
    EXPECT_GE(slots[vulkan::kLidarWaveform].size, 667u * 4u);
    EXPECT_GE(slots[vulkan::kLidarReadback].size, 667u * 4u);
}

TEST_F(LidarPass, DirectModeReadsAtMostOneRecordPerPulse) {
    vulkan_test::ShaderDirectory shaders;
    // The probe is stored under the name of the direct constant shader, so the scene manager loads
    // it in place of the real one when its trace shader comes from this directory.
    shaders.put_probe("lidar_direct_probe.spv", "time_resolved_active_direct_constant.spv");
    VulkanSceneManager scene(context(), shaders.trace_shader());
    vulkan_test::build_plane(scene, 0.5f);
    LidarPulses pulses;
    // LidarPulses emits these at 0, 1 and 2 ms. Travel takes about a microsecond, so the first
    // pulse gives the earliest arrival even though the gaps in range are small.
    for (int p = 0; p < 3; ++p) pulses.add({0.1f * static_cast<float>(p) + 0.3f, -1.7f, 10.0f}, {0, 0, -1});
    requests::LidarRequest r = pulses.request(true);
    // The probe reports ranges of 150, 151 and 152, which lie inside this window.
    r.min_range = 150.0f;
    r.max_range = 200.0f;
    r.pulse_energy = 0.0f;  // the probe's counter
    lidar::LidarResult none = scene.simulate_lidar(r);
    EXPECT_TRUE(none.points.empty());
    EXPECT_EQ(none.timeline.num_returns, 0u);
    EXPECT_EQ(none.timeline.identity_xor, 0u);
    EXPECT_EQ(none.timeline.max_arrival_seconds, 0.0);

    r.pulse_energy = 7.0f;  // more than the three pulses
    const lidar::LidarResult all = scene.simulate_lidar(r);
    // The probe's counter says 7, but only three pulses were sent, so the readback stops at three
    // records.
    ASSERT_EQ(all.points.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const lidar::LidarReturnRecord expected{pulses.origins[3 * i], pulses.origins[3 * i + 1],
                                                pulses.origins[3 * i + 2], r.sensor_area, 1.0f, 1.0f,
                                                150.0f + static_cast<float>(i), static_cast<float>(i)};
        EXPECT_EQ(all.points[i], expected) << i;
    }
    // 150 m there and back after the first pulse's emission.
    EXPECT_NEAR(all.timeline.min_arrival_seconds, pulses.times[0] + 1.000692286e-6, 1e-15);
    EXPECT_EQ(all.execution.executor, "vulkan.ray_query.lidar_point_cloud");
}

// Runs the dispatch probe over `pulses` direct items in submissions of
// `batch` items and checks that each was visited once, in grids of (x, y)
// groups, x pushed at word 24.
void expect_each_direct_item_once(vulkan::VulkanContext& context, int32_t pulses, uint32_t x, uint32_t y,
                                  uint64_t batch = vulkan::kLidarItemsPerBatch) {
    // The ASSERT below returns from this helper alone, which is why the helper returns void. It
    // also guards points[0], so `pulses` must be positive.
    vulkan_test::ShaderDirectory shaders;
    shaders.put_probe("lidar_dispatch_probe.spv", "time_resolved_active_direct_constant.spv");
    VulkanSceneManager scene(context, shaders.trace_shader());
    vulkan_test::build_plane(scene, 0.5f);
    scene.set_lidar_batch_items(batch);
    std::vector<float> origins(3 * static_cast<std::size_t>(pulses), 10.0f);
    std::vector<float> directions(3 * static_cast<std::size_t>(pulses), -1.0f);
    std::vector<double> times(static_cast<std::size_t>(pulses), 0.0);
    requests::LidarRequest r;
    r.pulse_origins = requests::vector_view(origins.data(), static_cast<int64_t>(origins.size()));
    r.pulse_directions = requests::vector_view(directions.data(), static_cast<int64_t>(directions.size()));
    r.pulse_times = requests::vector_view(times.data(), static_cast<int64_t>(times.size()));
    r.num_pulses = pulses;
    r.direct_mode = true;
    const lidar::LidarResult result = scene.simulate_lidar(r);
    ASSERT_EQ(result.points.size(), static_cast<std::size_t>(pulses));
    const lidar::LidarReturnRecord first = result.points[0];
    EXPECT_EQ(first[0], static_cast<float>(x));  // the pushed row width
    EXPECT_EQ(first[1], static_cast<float>(x));  // the dispatched one
    EXPECT_EQ(first[2], static_cast<float>(y));
    // Failures are counted rather than reported one by one, because the largest caller checks over
    // four million items.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < result.points.size(); ++i) {
        uint32_t visits;
        // The probe leaves its visit count as integer bits in the intensity field. Read as a
        // float, a count of 1 would be a tiny denormal, so the bits are copied out.
        std::memcpy(&visits, &result.points[i][3], sizeof(visits));
        // An item skipped or run twice fails on its visit count, a record in the wrong place on
        // its index, and a submission with another row width on field 0. The index is exact as a
        // float, since the counts used here stay below 2^24.
        if (visits != 1u || result.points[i][7] != static_cast<float>(i) || result.points[i][0] != first[0]) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(LidarPass, DirectItemsAreVisitedOnceInRowsOfThePushedWidth) {
    // Groups take 64 items, so 100 items need two groups in one row, the second partly filled.
    expect_each_direct_item_once(context(), 100, 2, 1);
}

// Batches of 7 cut 100 items into 15 submissions, the last with 2 items. Each fits in one group,
// hence the 1 by 1 grid. An offset lost between submissions would repeat the first items and miss
// the later ones.
TEST_F(LidarPass, DirectItemsInBatchesAreVisitedOnce) { expect_each_direct_item_once(context(), 100, 1, 1, 7); }

// A waveform cut into submissions of a few beam samples: the accumulators are
// cleared before the first only and read back after the last. (Echoes add
// atomically in any order, so the sums agree to rounding.)
TEST_F(LidarPass, AWaveformInBatchesMatchesOneSubmission) {
    VulkanSceneManager scene(context(), vulkan_test::module_trace_shader());
    vulkan_test::build_plane(scene, 0.5f);
    LidarPulses pulses;
    for (int p = 0; p < 3; ++p) pulses.add({0.5f * static_cast<float>(p), 0, 10}, {0, 0, -1});
    requests::LidarRequest r = pulses.request();
    r.beam_samples_per_dim = 6;
    const lidar::LidarResult whole = scene.simulate_lidar(r);
    // The batch size stays set on the scene, so the uncut run has to come first.
    scene.set_lidar_batch_items(5);
    const lidar::LidarResult cut = scene.simulate_lidar(r);
    ASSERT_EQ(cut.waveform.size(), whole.waveform.size());
    float peak = 0.0f;
    for (std::size_t i = 0; i < whole.waveform.size(); ++i) {
        // The tolerance is relative to the bin, so a bin that is zero in one run must be zero in
        // the other; an echo that moved to an empty bin fails.
        EXPECT_NEAR(cut.waveform[i], whole.waveform[i], 1e-5f * std::abs(whole.waveform[i])) << i;
        peak = std::max(peak, whole.waveform[i]);
    }
    // Two waveforms of zeros would also agree, so at least one bin must hold energy.
    EXPECT_GT(peak, 0.0f);
    EXPECT_EQ(cut.num_returns, whole.num_returns);
}

// Opt-in (--gtest_also_run_disabled_tests): 4,194,241 items in one
// submission need a second row of 65,535 groups; the pass holds about 0.9 GB
// while it runs.
TEST_F(LidarPass, DISABLED_FourMillionDirectItemsAreVisitedOnceInTwoRows) {
    // 65,535 groups of 64 hold 4,194,240 items, and the one item beyond that opens the second row.
    // Passing the same number as the batch size keeps all of them in one submission.
    expect_each_direct_item_once(context(), 4194241, 65535, 2, 4194241);
}

// A constant pass releases the texture coordinates; a medium added to the
// same scene makes the next pass general, and it binds them again.
TEST_F(LidarPass, AGeneralPassAfterAConstantOneRefillsTheTextureCoordinates) {
    VulkanSceneManager scene(context(), vulkan_test::module_trace_shader());
    vulkan_test::build_plane(scene, 0.5f);
    LidarPulses pulses;
    pulses.add({0, 0, 10}, {0, 0, -1});
    scene.simulate_lidar(pulses.request());
    // Taken after the first pass because the workspace is null before it. The reference is read
    // again after the rebuild, so the test relies on the workspace object outliving build() and
    // the second pass.
    const auto& slots = scene.lidar_workspace()->slots;
    EXPECT_EQ(slots[vulkan::kLidarTexcoords].buffer, VK_NULL_HANDLE);

    scene.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    // The last list has one entry per material: -1 gives the plane's material no medium, and 0
    // gives the new material, index 1, the first medium. The box is built with material 1 for that
    // reason.
    scene.set_optical_turbid_media({0.4f}, {0}, {1}, {0.01f}, {-1, 0});
    scene.add_instance(vulkan_test::add_box(scene, {-1, -1, 4}, {1, 1, 6}, 1), 0, 0, 0, 1);
    // The turbid scene needs a wider requirement mask than the one build_plane set, and the added
    // geometry needs another build(); both must come before the next pass.
    vulkan_test::require_constant_lidar_fields(scene, true);
    scene.build();
    const lidar::LidarResult general = scene.simulate_lidar(pulses.request());
    // The profile reported is the one the pass ran with: "reconstructed" here, although the
    // requirements were declared as "constant".
    EXPECT_EQ(general.execution.field_program_profile, "reconstructed");
    EXPECT_NE(slots[vulkan::kLidarTexcoords].buffer, VK_NULL_HANDLE);
    EXPECT_GT(general.num_returns, 0);
}

}  // namespace
