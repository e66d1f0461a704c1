// The forward and flux drivers with recorded launches: photon batches and
// their launch blocks, the emission extent, the shared request checks before
// any buffer, the depth override and the map extent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/execution/caller_check.h"
#include "tests/cpp/optix/simulator/driver_fixture.h"

namespace {

using namespace tarn;

// Each test shapes its request with forward() or flux(), runs it against the scene from
// build_scene and reads the launch blocks collected by a probe on the raygen entry. The band count
// given to a request has to match the scene's, so tests that build a one-band scene pass 1 as
// well.
class PhotonDrivers : public test::DriverTest {
protected:
    // The request points into the fixture's layers_ and holds no heights of its own, so it must
    // not outlive the fixture. A test that wants an invalid request changes one field of this
    // valid one.
    requests::ForwardRequest forward(int64_t photons, int32_t bands = 2) {
        requests::ForwardRequest r;
        r.nx = 2;
        r.ny = 3;
        r.num_photons = photons;
        r.num_bands = bands;
        r.layer_heights = layers_;
        r.layer_height_count = 3;
        return r;
    }
    requests::FluxRequest flux(int64_t photons, int32_t bands = 2) {
        requests::FluxRequest r;
        r.nx = 2;
        r.ny = 3;
        r.num_photons = photons;
        r.num_bands = bands;
        return r;
    }
    // Starts from the scene's current sensor and writes it back, so fields not named here keep
    // their values. Type 0 is the orthographic view and type 1 the perspective one in the tests
    // below.
    void set_view(int32_t type, float ortho_width, float ortho_height) {
        backend::SensorData sensor = scene_->sensor();
        sensor.type = type;
        sensor.fov = 1.0f;
        sensor.ortho_width = ortho_width;
        sensor.ortho_height = ortho_height;
        scene_->set_sensor(sensor);
    }
    // An empty result means that nothing was thrown, so comparing with a non-empty message also
    // fails when the call wrongly succeeds. Exceptions not derived from std::exception pass
    // through.
    std::string error_of(const std::function<void()>& call) {
        try {
            call();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    // Three heights bound two layers, which is where the factor 2 in the expected forward grid
    // size comes from.
    const float layers_[3] = {0.0f, 1.0f, 2.0f};
};

TEST_F(PhotonDrivers, ForwardCutsTenMillionPhotonsIntoFiveBatches) {
    build_scene(2, 2, 1);
    // The device's cut: the twin's own batches are no larger than its
    // other launches.
    simulator().set_launch_batch_items_for_test(std::uint64_t{1} << 21);
    test::LaunchProbe probe;
    attach("__raygen__forward", probe);
    std::vector<int64_t> reports;
    const results::ForwardResult r = simulator().simulate_forward(
        *scene_, forward(10'000'000, 1), false, [&](int64_t done, int64_t, float) { reports.push_back(done); });
    ASSERT_EQ(probe.launches.size(), 5u);
    // 10,000,000 photons are four full batches of 1024 x 2048 = 2,097,152 and a rest of 1,611,392.
    // The rest needs 1573.6 rows of 1024, rounded up to 1574, so its launch has 1,611,776 indices,
    // 384 more than photons. That is why batch_photons and path_count are checked separately.
    for (std::size_t i = 0; i < 5; ++i) {
        const test::RecordedLaunch& l = probe.launches[i];
        EXPECT_EQ(l.width, 1024u);
        EXPECT_EQ(l.height, i < 4 ? 2048u : 1574u);
        EXPECT_EQ(l.params.batch_photons, i < 4 ? 2097152 : 1611392);
        EXPECT_EQ(l.params.path_count, static_cast<int32_t>(l.width * l.height));
        // The block carries the batch's index; photon_batch_offset turns it into the first
        // photon's number, for example 3 * 2,097,152 = 6,291,456 for the fourth batch.
        EXPECT_EQ(l.params.sample_offset, static_cast<int32_t>(i));
        EXPECT_EQ(optix::photon_batch_offset(l.params), static_cast<int64_t>(i) * 2097152);
    }
    // Progress is the running total after a batch, and the last report is the exact photon count,
    // not the rounded-up launch size.
    EXPECT_EQ(reports, (std::vector<int64_t>{2097152, 4194304, 6291456, 8388608, 10000000}));
    // nx * ny * layers * bands = 12 values. With the terrain flag false, the result stays empty
    // and the launch block holds a zero accumulator address.
    EXPECT_EQ(r.grid.size(), 2u * 3u * 2u * 1u);
    EXPECT_TRUE(r.terrain.empty());
    EXPECT_EQ(probe.launches[0].params.terrain_accumulator, 0u);
    EXPECT_EQ(r.execution.executor, "optix.cuda.optical_forward");
}

TEST_F(PhotonDrivers, ForwardEmitsOverTheViewElseTheTileElseThirtyMetres) {
    build_scene(2, 2);
    test::LaunchProbe probe;
    attach("__raygen__forward", probe);
    simulator().set_photon_batch_for_test(16, 1024);
    struct Row {
        int32_t type;
        float ortho_width, ortho_height, tile_x, tile_y;
        double area;  // of 1,000,000 photons
        float cell_x;
    };
    // The area is width times height over 1,000,000 photons and cell_x is the width over nx = 2.
    // The last row has a tile width of 8 but no tile height, so y falls back to 30: 8 * 30 / 1e6 =
    // 240e-6, with cells of 8 / 2 = 4.
    const Row rows[] = {
        {1, 0, 0, 0, 0, 0.0009, 15.0f},   // perspective, no tile: 30 x 30
        {0, 4, 6, 0, 0, 24e-6, 2.0f},     // orthographic view
        {1, 0, 0, 8, 10, 80e-6, 4.0f},    // the tile
        {1, 0, 0, 8, 0, 240e-6, 4.0f},    // each axis on its own
    };
    for (const Row& row : rows) {
        set_view(row.type, row.ortho_width, row.ortho_height);
        // Set for all rows, zeros included, so that a tile from an earlier row does not carry
        // over.
        scene_->set_repetitive(1, row.tile_x, row.tile_y);
        probe.launches.clear();
        simulator().simulate_forward(*scene_, forward(1'000'000), false, {});
        ASSERT_FALSE(probe.launches.empty());
        EXPECT_DOUBLE_EQ(probe.launches[0].params.photon_area, row.area) << row.type << " " << row.tile_x;
        EXPECT_FLOAT_EQ(probe.launches[0].params.cell_x, row.cell_x);
    }
}

TEST_F(PhotonDrivers, RequestChecksComeBeforeAnyBuffer) {
    build_scene(2, 2);
    simulator().init();
    const float inf = std::numeric_limits<float>::infinity();
    // The first triple is finite and the second is not. The same array serves two rows: declared
    // as 3 values it fails the count check, declared as 6 it passes that and fails the finiteness
    // check.
    const float up[6] = {0, 0, 1, 0, 0, inf};
    const float endless_layers[2] = {1.0f, inf};
    struct Row {
        const char* name;
        std::function<void(requests::ForwardRequest&)> change;
        std::string message;
    };
    const Row rows[] = {
        {"no BRF triple", [&](requests::ForwardRequest& r) { r.num_brf_dirs = 2, r.brf_directions = up, r.brf_direction_values = 3; },
         "brf_directions must hold num_brf_dirs (x, y, z) triples: num_brf_dirs is 2 but brf_directions holds 3 values"},
        {"infinite BRF direction", [&](requests::ForwardRequest& r) { r.num_brf_dirs = 2, r.brf_directions = up, r.brf_direction_values = 6; },
         "each brf_directions triple must be finite"},
        {"one layer height", [](requests::ForwardRequest& r) { r.layer_height_count = 1; },
         "layer_heights must have at least 2 entries"},
        {"endless layers", [&](requests::ForwardRequest& r) { r.layer_heights = endless_layers, r.layer_height_count = 2; },
         "layer_heights must be finite"},
        {"nx 0", [](requests::ForwardRequest& r) { r.nx = 0; }, "forward grid size and band count must be at least 1"},
        {"NaN sun chance", [&](requests::ForwardRequest& r) { r.prob_sun = std::nanf(""); }, "prob_sun must be finite"},
        {"other band count", [](requests::ForwardRequest& r) { r.num_bands = 3; },
         "num_bands must equal the scene band count (num_bands 3, scene bands 2)"},
        {"terrain instance", [](requests::ForwardRequest& r) { r.terrain_instance_id = 5; }, "terrain_instance_id"},
    };
    for (const Row& row : rows) {
        // A fresh valid request per row, so the row's change is the one thing wrong with it.
        requests::ForwardRequest r = forward(100);
        row.change(r);
        const uint64_t before = cuda::emulation::counters().allocations;
        const std::string message = error_of([&] { simulator().simulate_forward(*scene_, r, false, {}); });
        // rfind at position 0 tests for a prefix, so a row may give just the start of its message.
        // An empty message, meaning no error, does not match either.
        EXPECT_EQ(message.rfind(row.message, 0), 0u) << row.name << ": " << message;
        EXPECT_EQ(cuda::emulation::counters().allocations, before) << row.name;
    }
    requests::FluxRequest f = flux(100);
    f.num_bands = 1;
    EXPECT_EQ(error_of([&] { simulator().simulate_flux(*scene_, f, {}); }),
              "num_bands must equal the scene band count (num_bands 1, scene bands 2)");
}

TEST_F(PhotonDrivers, FluxDepthOverrideFromTheEnvironment) {
    build_scene(2, 2);
    test::LaunchProbe probe;
    attach("__raygen__flux", probe);
    // Unset, zero, negative and non-numeric values leave the request's depth of 11 in force; the
    // positive number 7 replaces it.
    const std::optional<const char*> values[] = {std::nullopt, "0", "-3", "abc", "7"};
    for (const auto& value : values) {
        if (value) {
            setenv("TARN_MAX_DEPTH", *value, 1);
        } else {
            unsetenv("TARN_MAX_DEPTH");
        }
        probe.launches.clear();
        requests::FluxRequest f = flux(4);
        f.max_depth = 11;
        simulator().simulate_flux(*scene_, f, {});
        ASSERT_EQ(probe.launches.size(), 1u);
        EXPECT_EQ(probe.launches[0].params.max_depth, value && std::string(*value) == "7" ? 7 : 11)
            << (value ? *value : "unset");
    }
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    unsetenv("TARN_MAX_DEPTH");
}

TEST_F(PhotonDrivers, FluxMapChecksAndExtent) {
    build_scene(2, 2, 1);
    test::LaunchProbe probe;
    attach("__raygen__flux", probe);
    requests::FluxRequest huge = flux(10, 1);
    // 46341 * 46341 = 2,147,488,281, just above the signed 32-bit maximum of 2,147,483,647; 46340
    // squared would still fit.
    huge.nx = huge.ny = 46341;
    EXPECT_EQ(error_of([&] { simulator().simulate_flux(*scene_, huge, {}); }),
              "irradiance-map grid element count exceeds signed device index range");
    // error_of catches by the base class, so the exception's type needs a call of its own.
    EXPECT_THROW(simulator().simulate_flux(*scene_, huge, {}), std::overflow_error);
    EXPECT_EQ(error_of([&] { simulator().simulate_flux(*scene_, flux(0, 1), {}); }),
              "simulate_flux: num_photons must be > 0");

    set_view(0, 30, 40);
    // The tile has no x size, so x takes the view's 30, while the tile's 20 wins over the view's
    // 40 in y.
    scene_->set_repetitive(1, 0, 20);
    requests::FluxRequest f = flux(4, 1);
    // Decomposing gives the launch a direct-flux buffer and the result a diffuse map of the same 2
    // * 3 * 1 values.
    f.decompose = true;
    const results::FluxResult r = simulator().simulate_flux(*scene_, f, {});
    ASSERT_EQ(probe.launches.size(), 1u);
    EXPECT_EQ(probe.launches[0].params.flux_extent_x, 30.0f);
    EXPECT_EQ(probe.launches[0].params.flux_extent_y, 20.0f);
    EXPECT_NE(probe.launches[0].params.flux_direct, 0u);
    EXPECT_EQ(r.downwelling.size(), 6u);
    EXPECT_EQ(r.downwelling_diffuse.size(), 6u);
    EXPECT_EQ(r.execution.executor, "optix.cuda.optical_flux");
}

// Kept outside the function because the check is a plain function without arguments; the test sets
// it back to 0 before each driver's run.
int checks = 0;
void interrupt_at_second_check() {
    if (++checks == 2) throw std::runtime_error("interrupted");
}

// A caller check (Ctrl-C in Python) stops the photon drivers between
// batches, and the call's map buffers go with the exception.
TEST_F(PhotonDrivers, ACallerCheckStopsBetweenBatches) {
    build_scene(2, 2);
    test::LaunchProbe probe;
    attach("__raygen__forward", probe);
    attach("__raygen__flux", probe);
    simulator().set_photon_batch_for_test(4, 16);
    // One complete run of both drivers first, so that buffers the simulator keeps between calls
    // are already in the count that follows.
    simulator().simulate_forward(*scene_, forward(64), false, {});
    simulator().simulate_flux(*scene_, flux(64), {});
    const std::size_t kept = cuda::emulation::live_allocations();
    for (const bool use_flux : {false, true}) {
        probe.launches.clear();
        checks = 0;
        backend::ScopedCallerCheck check(&interrupt_at_second_check);
        // The casts to void give both branches of the conditional one type, as the drivers return
        // different results. The forward call also asks for the terrain here, unlike the first
        // run.
        EXPECT_THROW(use_flux ? (void)simulator().simulate_flux(*scene_, flux(64), {})
                              : (void)simulator().simulate_forward(*scene_, forward(64), true, {}),
                     std::runtime_error);
        // One recorded launch shows that the first check let a batch through and the second
        // stopped the next one before its launch.
        EXPECT_EQ(probe.launches.size(), 1u) << (use_flux ? "flux" : "forward");
        EXPECT_EQ(cuda::emulation::live_allocations(), kept) << (use_flux ? "flux" : "forward");
    }
}

}  // namespace
