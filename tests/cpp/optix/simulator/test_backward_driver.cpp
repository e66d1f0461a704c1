// The backward driver with recorded launches: its variant rule, how a sensor
// is cut into row batches and sample passes, what each launch carries, the
// products and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "common/execution/caller_check.h"
#include "optix/simulator/drivers/backward_variant.h"
#include "tests/cpp/optix/simulator/driver_fixture.h"

namespace {

using namespace tarn;
using optix::BackwardSceneFacts;
using optix::PipelineVariant;
using P = backend::FieldProgramProfile;

// Pins the choice of variant together with the profile and key number recorded for it. Static
// variants use key 128 whatever the band count, so 32 bands give 128, while dynamic variants use
// the band count itself.
TEST(BackwardVariantRule, FirstMatchingRowWins) {
    struct Row {
        BackwardSceneFacts scene;  // turbid, homogeneous, diffuse, textures, states, mode, profile, bands
        PipelineVariant variant;
        P artifact_profile;
        int32_t key;
    };
    // The rows sit on the edges of the rule. Turbid and diffuse picks the combined variant, but
    // adding a homogeneous medium or textures falls back to plain turbid. 128 bands still get a
    // static variant, 129 do not. A state field also rules out the dynamic diffuse variant.
    const Row rows[] = {
        {{true, false, true, false, false, 0, P::constant, 8}, PipelineVariant::dynamic_backward_turbid_diffuse,
         P::reconstructed, 8},
        {{true, true, true, false, false, 0, P::constant, 8}, PipelineVariant::dynamic_backward_turbid,
         P::reconstructed, 8},
        {{true, false, true, true, false, 0, P::sampled, 8}, PipelineVariant::dynamic_backward_turbid,
         P::reconstructed, 8},
        {{false, false, false, true, false, 0, P::sampled, 32}, PipelineVariant::backward_reflected_sampled,
         P::sampled, 128},
        {{false, false, false, true, false, 0, P::reconstructed, 32},
         PipelineVariant::backward_reflected_reconstructed, P::reconstructed, 128},
        {{false, false, false, true, false, 1, P::sampled, 32}, PipelineVariant::backward_thermal_sampled,
         P::sampled, 128},
        {{false, false, false, false, true, 1, P::constant, 128}, PipelineVariant::backward_thermal, P::state, 128},
        {{false, false, false, true, false, 2, P::sampled, 32}, PipelineVariant::backward_passive_sampled,
         P::sampled, 128},
        {{false, false, false, false, true, 2, P::constant, 32}, PipelineVariant::backward_sif_state, P::state, 128},
        // Wide scenes leave the static variants; a textured sampled request
        // still records the sampled profile.
        {{false, false, false, true, false, 0, P::sampled, 256}, PipelineVariant::dynamic_backward, P::sampled, 256},
        {{false, false, false, false, false, 1, P::constant, 129}, PipelineVariant::dynamic_backward, P::constant,
         129},
        {{false, false, true, false, false, 0, P::constant, 4}, PipelineVariant::dynamic_backward_diffuse,
         P::constant, 4},
        {{false, false, true, false, true, 0, P::constant, 4}, PipelineVariant::dynamic_backward, P::state, 4},
        {{false, false, false, true, false, 2, P::reconstructed, 4}, PipelineVariant::dynamic_backward,
         P::reconstructed, 4},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const optix::BackwardVariant chosen = optix::choose_backward(rows[i].scene);
        EXPECT_EQ(chosen.variant, rows[i].variant) << "row " << i;
        EXPECT_EQ(chosen.artifact_profile, rows[i].artifact_profile) << "row " << i;
        EXPECT_EQ(chosen.key_number, rows[i].key) << "row " << i;
    }
}

TEST(BackwardVariantRule, RowsPerLaunch) {
    // width, height, dynamic, bands -> rows
    const std::tuple<int32_t, int32_t, bool, int32_t, int32_t> rows[] = {
        {5000, 2000, false, 8, 838},  {1000, 1000, false, 32, 1000}, {1000, 1000, true, 200, 223},
        {5000000, 3, false, 1, 1},    {0, 7, false, 1, 7},           {1000, 1000, true, 1, 1000},
    };
    for (const auto& [width, height, dynamic, bands, expected] : rows) {
        EXPECT_EQ(optix::backward_rows_per_launch(width, height, optix::backward_path_budget(dynamic, bands)),
                  expected)
            << width << " x " << height << (dynamic ? " dynamic " : " static ") << bands;
    }
    EXPECT_EQ(optix::backward_path_budget(true, 200), 223696);
}

class BackwardDriver : public test::DriverTest {
protected:
    backend::ImageResult run(int32_t spp, requests::ProductRequest request = {},
                             const backend::ProgressCallback& progress = {}) {
        // The 9 is the maximum depth, which the launch test expects to find again in the parameter
        // block.
        return simulator().simulate(*scene_, spp, 9, progress, request);
    }
};

// 10 x 7 pixels with 30 paths per launch: three rows per launch, batches of
// 3, 3 and 1 rows; 40 samples in passes of 16, 16 and 8. The probe adds
// (pixel + 1) per band each pass, so a misplaced batch shows in the image.
TEST_F(BackwardDriver, CutsTheSensorIntoRowBatchesAndSamplePasses) {
    build_scene(10, 7);
    // Set before the first launch: 30 paths over a width of 10 make the three rows per batch.
    simulator().set_path_budget_for_test(30);
    test::LaunchProbe probe;
    probe.write = [](const TarnTestOptixLaunch& at, const optix::LaunchParams& p) {
        auto* film = reinterpret_cast<float*>(p.film);
        // Launch rows start at 0 in each batch, so first_row has to be added to find the image
        // row. In the batch starting at row 3, index (2, 1) is pixel (3 + 1) * 10 + 2 = 42 and
        // adds 43 to each band.
        const uint32_t pixel = (p.first_row + at.index[1]) * static_cast<uint32_t>(p.width) + at.index[0];
        for (int32_t b = 0; b < p.band_count; ++b) film[pixel * p.band_count + b] += static_cast<float>(pixel + 1);
    };
    attach("__raygen__backward", probe);
    std::vector<std::pair<int64_t, int64_t>> reports;
    const backend::ImageResult image =
        run(40, {}, [&](int64_t done, int64_t total, float) { reports.emplace_back(done, total); });

    // Progress comes once per finished pass, not per batch, and counts the samples done so far.
    const std::vector<std::pair<int64_t, int64_t>> expected_reports{{16, 40}, {32, 40}, {40, 40}};
    EXPECT_EQ(reports, expected_reports);
    // Three passes times three batches. The ASSERT stops the test before the loop reads a wrong
    // number of launches.
    ASSERT_EQ(probe.launches.size(), 9u);
    const optix::SceneData data = scene_->get_scene_data();
    const std::vector<optix::HitGroupData> hits = scene_->get_hitgroup_data();
    for (std::size_t i = 0; i < probe.launches.size(); ++i) {
        const test::RecordedLaunch& l = probe.launches[i];
        // Batches run inside passes: the whole sensor gets its 16 samples before the next pass
        // starts. Launch 5 is thus pass 1, batch 2, with first_row 6, one row and sample_offset
        // 16.
        const int32_t pass = static_cast<int32_t>(i / 3);
        const int32_t batch = static_cast<int32_t>(i % 3);
        EXPECT_EQ(l.params.first_row, 3 * batch) << i;
        EXPECT_EQ(l.params.rows, batch < 2 ? 3 : 1) << i;
        EXPECT_EQ(l.width, 10u) << i;
        EXPECT_EQ(l.height, static_cast<unsigned>(l.params.rows)) << i;
        EXPECT_EQ(l.params.sample_offset, 16 * pass) << i;
        EXPECT_EQ(l.params.stream_index, 16 * pass) << i;
        EXPECT_EQ(l.params.pass_samples, pass < 2 ? 16 : 8) << i;
        EXPECT_EQ(l.params.samples_per_pixel, 40);
        // The budget stays 30 in the last batch too, although its single row has only 10 pixels.
        EXPECT_EQ(l.params.path_count, 30);
        EXPECT_EQ(l.params.max_depth, 9);
        EXPECT_EQ(l.params.roulette_depth, 5);
        // Without a medium or requested products these addresses are 0, which is how a program can
        // tell that there is nothing to write.
        EXPECT_EQ(l.params.transport_status, 0u);
        EXPECT_EQ(l.params.pixel_sum, 0u);
        EXPECT_EQ(std::memcmp(&l.params.scene, &data, sizeof(data)), 0) << "the scene's record travels whole";
        EXPECT_EQ(std::memcmp(&l.first_hit_record, &hits[0], sizeof(hits[0])), 0) << "the scene's hit records";
    }
    ASSERT_EQ(image.native_error_flags, 0);
    ASSERT_EQ(image.radiance.size(), 10u * 7u * 2u);
    for (std::size_t v = 0; v < image.radiance.size(); ++v) {
        // Two bands per pixel, so v / 2 is the pixel. Value 85 belongs to pixel 42 and must be 3 *
        // 43 = 129 after three passes: the driver returns the film without dividing it by the
        // sample count.
        ASSERT_EQ(image.radiance[v], 3.0f * static_cast<float>(v / 2 + 1)) << v;
    }
    EXPECT_EQ(image.execution.executor, "optix.cuda.optical_backward");
    EXPECT_EQ(image.execution.field_program_profile, "constant");
    EXPECT_NE(calls().find("__raygen__backward"), std::string::npos);
}

TEST_F(BackwardDriver, NoSamplesLaunchNothingAndGiveZerosNeverNaN) {
    build_scene(4, 3);
    test::LaunchProbe probe;
    attach("__raygen__backward", probe);
    int reports = 0;
    // Dividing by zero samples would give NaN, so the driver has to return zeros. The sizes still
    // follow the request: 4 * 3 pixels with 2 bands make 24 values, the event AOV has four per
    // value (96), and a highest order of 1 gives three slots (72).
    const backend::ImageResult image = run(0, {true, true, true, 1}, [&](int64_t, int64_t, float) { ++reports; });
    EXPECT_TRUE(probe.launches.empty());
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(image.radiance, std::vector<float>(24, 0.0f));
    EXPECT_EQ(image.standard_error, std::vector<float>(24, 0.0f));
    EXPECT_EQ(image.event_aov, std::vector<float>(96, 0.0f));
    EXPECT_EQ(image.scattering_order, std::vector<float>(72, 0.0f));
    EXPECT_EQ(image.scattering_order_count, 3);
}

// Products: the per-call accumulators reach the launch zeroed and are
// finished by the sample count; none is left once the call returns.
TEST_F(BackwardDriver, ProductsAreFinishedAndTheirBuffersFreed) {
    build_scene(2, 2, 1);
    test::LaunchProbe probe;
    probe.write = [](const TarnTestOptixLaunch& at, const optix::LaunchParams& p) {
        if (p.pixel_sum == 0) return;  // a call without products
        // The factor 2 is the image width here, and with a single band the pixel number is also
        // the index into the sums.
        const uint32_t pixel = (p.first_row + at.index[1]) * 2 + at.index[0];
        // Two samples per pass: values 1 and 3 for every pixel.
        reinterpret_cast<double*>(p.pixel_sum)[pixel] += 4.0;
        // The squares of 1 and 3 add up to 10 and their sum is 4, so the squared deviations are 10
        // - 4 * 4 / 2 = 2. Dividing by n - 1 = 1 and again by n = 2 gives 1, the expected standard
        // error.
        reinterpret_cast<double*>(p.pixel_sum_squares)[pixel] += 10.0;
        // Channel c collects 2 * c over two samples, so its mean is c, and channel 3 must come out
        // as 3.
        for (int c = 0; c < 4; ++c) reinterpret_cast<double*>(p.event_aovs)[pixel * 4 + c] += 2.0 * c;
        reinterpret_cast<double*>(p.order_accumulators)[pixel] += 6.0;
    };
    attach("__raygen__backward", probe);
    const backend::ImageResult image = run(2, {true, true, true, 0});
    const std::size_t kept = cuda::emulation::live_allocations();
    // Two samples fit in one pass and the 2 x 2 sensor in one batch, so the probe adds its totals
    // just once.
    ASSERT_EQ(probe.launches.size(), 1u);
    // A highest order of 0 still needs two slots, as an order of 1 needs three in the test without
    // samples.
    EXPECT_EQ(probe.launches[0].params.order_slots, 2);
    EXPECT_EQ(image.standard_error, std::vector<float>(4, 1.0f));  // sqrt(2 / 1 / 2)
    EXPECT_EQ(image.event_aov.size(), 16u);
    EXPECT_EQ(image.event_aov[3], 3.0f);
    EXPECT_EQ(image.scattering_order_count, 2);
    EXPECT_EQ(image.scattering_order[0], 3.0f);
    // A plain call after it keeps exactly as many buffers: none was per-call.
    run(2);
    EXPECT_EQ(cuda::emulation::live_allocations(), kept);
}

TEST_F(BackwardDriver, HomogeneousMediumReportsDeviceTransportFlags) {
    build_scene(3, 2, 2, true);
    test::LaunchProbe probe;
    probe.write = [](const TarnTestOptixLaunch&, const optix::LaunchParams& p) {
        // A failed ASSERT returns from the lambda, so the status address is not written through
        // when the launch has none.
        ASSERT_EQ(p.has_transport_status, 1);
        *reinterpret_cast<uint32_t*>(p.transport_status) |= 5u;
    };
    attach("__raygen__backward_turbid", probe);
    const backend::ImageResult image = run(1, {true, false, false, 0});
    EXPECT_EQ(image.native_error_flags, 5);
    // When flags are raised the driver returns them without image data, even for the standard
    // error that was asked for.
    EXPECT_TRUE(image.radiance.empty());
    EXPECT_TRUE(image.standard_error.empty());
    // The scene only requires constant, but the turbid variants record the reconstructed profile.
    EXPECT_EQ(image.execution.field_program_profile, "reconstructed");
    EXPECT_EQ(image.execution.field_program_key.find("turbid") != std::string::npos, true);
    // The word is reset for the next call.
    probe.write = nullptr;
    EXPECT_EQ(run(1).native_error_flags, 0);
}

TEST_F(BackwardDriver, AFailedProductAllocationLeavesNoPerCallBuffer) {
    build_scene(3, 2);
    test::LaunchProbe probe;
    attach("__raygen__backward", probe);
    // The first call creates what the simulator keeps between calls, so the count taken next is
    // the level that a later call has to return to.
    run(1, {true, false, false, 0});
    const std::size_t kept = cuda::emulation::live_allocations();
    // The AOV accumulator is the next allocation after the two sums.
    const uint64_t before = cuda::emulation::counters().allocations;
    // Repeating the same request counts the allocations that recur in each call. With n of them,
    // failing number n + 1 hits the first one that the added event AOV needs.
    run(1, {true, false, false, 0});
    const uint64_t per_call = cuda::emulation::counters().allocations - before;
    cuda::emulation::fail_allocation(static_cast<uint32_t>(per_call + 1));
    try {
        run(1, {true, true, false, 0});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("CUDA: AOV alloc - ", 0), 0u) << e.what();
    }
    // The sums were already allocated when the AOV buffer failed, so an equal count shows they
    // were released while the exception passed through.
    EXPECT_EQ(cuda::emulation::live_allocations(), kept);
}

// Kept at namespace scope because the check is handed over as a plain function, which cannot
// capture a counter.
int checks_before_interrupt = 0;
void interrupt_at_second_check() {
    // The first check passes and the second throws, which leaves room for exactly one launch
    // between them.
    if (++checks_before_interrupt == 2) throw std::runtime_error("interrupted");
}

TEST_F(BackwardDriver, ACallerCheckStopsBeforeTheNextBatch) {
    build_scene(4, 4);
    // A budget of 4 on a 4-wide sensor makes one row per launch, so four batches would run without
    // the interruption.
    simulator().set_path_budget_for_test(4);
    test::LaunchProbe probe;
    attach("__raygen__backward", probe);
    run(1);
    const std::size_t kept = cuda::emulation::live_allocations();
    // Drops the launches of the uninterrupted call, which was made so that lasting buffers are
    // already part of the count.
    probe.launches.clear();
    {
        // Reset before the check is installed, since the counter would otherwise carry over from
        // an earlier use. The scope then removes the check before the results are examined.
        checks_before_interrupt = 0;
        backend::ScopedCallerCheck check(&interrupt_at_second_check);
        EXPECT_THROW(run(1, {true, true, true, 2}), std::runtime_error);
    }
    EXPECT_EQ(probe.launches.size(), 1u);
    EXPECT_EQ(cuda::emulation::live_allocations(), kept);
}

TEST_F(BackwardDriver, Refusals) {
    EXPECT_THROW(
        {
            try {
                // The inner handler checks the message and throws again, so that EXPECT_THROW can
                // still check the type.
                run(1);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Scene not built. Call scene.build() first.");
                throw;
            }
        },
        std::runtime_error);
    build_scene(2, 2);
    // Replaces the requirements after the build. They match those of build_scene() except for the
    // 2, and that difference alone must cause the refusal.
    scene_->set_field_program_requirements(backend::compiler_field_program_requirements(
        "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x1, false, 2, std::string(64, 'a')));
    try {
        run(1);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Field program requirement mismatch: ", 0), 0u) << e.what();
    }
    // Covers both refusals: neither the scene that was not built nor the mismatch may reach a
    // launch.
    EXPECT_EQ(calls().find("optixLaunch"), std::string::npos);
}

// An image the device could not index is refused before any buffer.
TEST_F(BackwardDriver, ImagesPastSignedDeviceIndexingAreRefused) {
    build_scene(40000, 2, 2);
    // Initialised beforehand, so that allocations made by the setup do not count against the
    // refusals below.
    simulator().init();
    // Each row passes the signed 32-bit limit of 2147483647 in a different product. 40000 * 40000
    // * 2 bands is 3.2 billion image values. At height 10000 the image has only 800 million, but
    // four event channels, or the four slots of highest order 2, bring it to 3.2 billion again.
    const struct {
        int32_t height;
        requests::ProductRequest products;
        const char* message;
    } rows[] = {
        {40000, {}, "image values exceeds native device indexing"},
        {10000, {false, true, false, 0}, "event AOV values exceeds native device indexing"},
        {10000, {false, false, true, 2}, "scattering-order values exceeds native device indexing"},
    };
    for (const auto& row : rows) {
        backend::SensorData sensor = scene_->sensor();
        sensor.height = row.height;
        scene_->set_sensor(sensor);
        const uint64_t before = cuda::emulation::counters().allocations;
        try {
            run(1, row.products);
            // Unlike FAIL, this does not leave the test, so the remaining rows still run.
            ADD_FAILURE() << "no error for " << row.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
        }
        // The running total of allocations is compared, not the live count, so a buffer that was
        // allocated and freed again would also show.
        EXPECT_EQ(cuda::emulation::counters().allocations, before) << row.message;
    }
}

}  // namespace
