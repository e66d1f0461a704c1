/*
 * Runs one LiDAR request with one thread and with eight over ground and a canopy box, and requires
 * exactly equal waveforms, returns and timeline identity.
 */
#include "embree/lidar/lidar_simulation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../scene_test_fixtures.h"
#include "common/contract/compiler_field_program_requirements.h"
#include "embree/embree_scene_manager.h"

namespace {

using namespace tarn;

TEST(LidarSimulation, WaveformsPointsAndIdentityDoNotDependOnTheThreadCount) {
    embree::EmbreeSceneManager s;
    s.set_num_bands(1);
    s.upload_spectral_params({0.4f, 0.3f, 0.2f, 0.35f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_material(MaterialType::RegisteredSurface, 1, EnergyPolicy::Rescale, kSurfaceDiffuseTransmitterId);
    s.set_optical_turbid_media({0.8f}, {0}, {1}, {0.0f}, {-1, 0});
    s.add_instance(test::add_square_mesh(s, 0.0f, 20.0f, 0), 0, 0, 0, 1);
    s.add_instance(test::add_box_mesh(s, {-5, -5, 2}, {5, 5, 5}, 1), 0, 0, 0, 1);
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        "lidar", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x3, false, 1, std::string(64, 'a')));
    s.build();
    std::vector<float> origins, directions;
    std::vector<double> times;
    for (int p = 0; p < 24; ++p) {
        // The start moves in x while the tilt grows, so pulse p reaches the box top (z = 5) at x =
        // -3 + 0.4p. The central rays up to p = 19 enter through it, and from p = 21 they pass
        // beside the box and meet only ground.
        origins.insert(origins.end(), {-3.0f + 0.25f * p, 0.5f, 20.0f});
        directions.insert(directions.end(), {0.01f * p, 0.0f, -1.0f});
        times.push_back(1e-4 * p);
    }
    requests::LidarRequest r;
    // The arrays are complete before their addresses are taken, since further growth could move
    // them.
    r.pulse_origins = test::values(origins.data(), static_cast<int64_t>(origins.size()));
    r.pulse_directions = test::values(directions.data(), static_cast<int64_t>(directions.size()));
    r.pulse_times = test::values(times.data(), static_cast<int64_t>(times.size()));
    r.num_pulses = 24;
    r.beam_samples_per_dim = 4;
    r.max_range = 40.0f;
    r.num_threads = 1;
    const auto one = embree::simulate_lidar(s, r);
    r.num_threads = 8;
    const auto eight = embree::simulate_lidar(s, r);
    EXPECT_EQ(one.waveform, eight.waveform);
    // Whole lists are compared, so the order of the returns has to match too.
    EXPECT_EQ(one.points, eight.points);
    EXPECT_EQ(one.timeline.identity_xor, eight.timeline.identity_xor);
    // More returns than the 24 pulses means that some pulse gave at least two.
    EXPECT_GT(one.num_returns, 24);  // canopy and ground echoes
}

}  // namespace
