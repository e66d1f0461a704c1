/*
 * Checks the water lidar model against formulas worked out independently in double precision. The
 * tests build up from the parts, namely the air-water boundary, transmittance, travel time, phase
 * function and waveform bins, to the full simulation of one oblique pulse. oblique_request
 * supplies a valid request that the full-simulation tests copy and edit, so changing its numbers
 * moves the expected values and may change which rule a refusal case breaks. The last test covers
 * the conversion to and from the flat artifact structures, whose flags are packed in one word and
 * whose times are float.
 */
#include "common/water_lidar/homogeneous_water_lidar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/geometry/constants.h"
#include "common/water_lidar/bathymetric_lidar_artifact.h"

namespace {

using namespace tarn::water_lidar;
using tarn::water_lidar::WaterColumnMediumDataV1;
using tarn::water_lidar::DielectricWaterBoundaryDataV1;
using tarn::water_lidar::evaluate_dielectric_water_boundary;

// Speed of light in vacuum, in metres per second; lengths in metres divided by it give seconds.
constexpr double kC = 299792458.0;

// Textbook unpolarised Fresnel reflectance, in double.
double fresnel(double n_i, double n_t, double cos_i) {
    // Snell's law. The incidence has to stay below the critical angle: from water at cosine 0.5
    // this gives 1.333 * 0.866 = 1.15, and the root on the next line would be NaN.
    const double sin_t = n_i / n_t * std::sqrt(1.0 - cos_i * cos_i);
    const double cos_t = std::sqrt(1.0 - sin_t * sin_t);
    // Amplitude ratios for the two polarisations; unpolarised light takes the mean of their
    // squares.
    const double rs = (n_i * cos_i - n_t * cos_t) / (n_i * cos_i + n_t * cos_t);
    const double rp = (n_t * cos_i - n_i * cos_t) / (n_t * cos_i + n_i * cos_t);
    return 0.5 * (rs * rs + rp * rp);
}

TEST(DielectricWaterBoundary, FresnelBothWaysAndTotalInternalReflection) {
    // Indices 1 outside and 1.333 inside, then the region ids -1 outside and 0 inside. The last
    // argument of the evaluation says whether the ray comes from the outside, and next_region_id
    // is the side it ends up on.
    const DielectricWaterBoundaryDataV1 b{1.0f, 1.333f, -1, 0};
    const auto normal = evaluate_dielectric_water_boundary(b, 1.0f, true);
    ASSERT_TRUE(normal.valid);
    // At normal incidence the formula shrinks to ((1.333 - 1) / (1.333 + 1))^2 = 0.1427^2 =
    // 0.02037.
    EXPECT_FLOAT_EQ(normal.reflectance, 0.020373184f);
    EXPECT_FLOAT_EQ(normal.transmitted_cosine, 1.0f);
    EXPECT_EQ(normal.next_region_id, 0);

    // Oblique, and the sign of the cosine ignored.
    const auto down = evaluate_dielectric_water_boundary(b, -0.6f, true);
    EXPECT_NEAR(down.reflectance, fresnel(1.0, 1.333, 0.6), 1e-6);
    EXPECT_NEAR(down.transmittance, 1.0 - fresnel(1.0, 1.333, 0.6), 1e-6);
    EXPECT_NEAR(down.relative_index, 1.0 / 1.333, 1e-7);
    // The squared sine in air is 1 - 0.36 = 0.64; divided by 1.333^2 it is 0.360, so the cosine in
    // water is about 0.800.
    const double cos_t = std::sqrt(1.0 - (1.0 - 0.36) / (1.333 * 1.333));
    EXPECT_NEAR(down.transmitted_cosine, cos_t, 1e-6);
    // Back out along the refracted direction: the same reflectance (reciprocity).
    const auto up = evaluate_dielectric_water_boundary(b, down.transmitted_cosine, false);
    EXPECT_NEAR(up.reflectance, down.reflectance, 1e-6);
    EXPECT_EQ(up.next_region_id, -1);
    EXPECT_FALSE(up.total_internal_reflection);

    // From water at 60 degrees: past the critical angle of 48.6 degrees.
    const auto tir = evaluate_dielectric_water_boundary(b, 0.5f, false);
    EXPECT_TRUE(tir.valid && tir.total_internal_reflection);
    EXPECT_EQ(tir.reflectance, 1.0f);
    EXPECT_EQ(tir.transmittance, 0.0f);
    // A totally reflected ray stays in the water, so the next region is the one it came from.
    EXPECT_EQ(tir.next_region_id, 0);
}

TEST(DielectricWaterBoundary, InvalidDataKeepsStartValues) {
    // One fault per entry or so: a zero index, a NaN index, a region id below -1, equal region ids
    // (twice) and an infinite cosine. The id -1 by itself is legal for the outside, as the test
    // above uses it.
    const std::vector<std::pair<DielectricWaterBoundaryDataV1, float>> bad = {
        {{0.0f, 1.333f, -1, 0}, 1.0f}, {{1.0f, NAN, -1, 0}, 1.0f}, {{1.0f, 1.333f, -2, 0}, 1.0f},
        {{1.0f, 1.333f, -1, -1}, 1.0f}, {{1.0f, 1.333f, 3, 3}, 1.0f}, {{1.0f, 1.333f, -1, 0}, INFINITY},
    };
    for (const auto& [boundary, cosine] : bad) {
        const auto e = evaluate_dielectric_water_boundary(boundary, cosine, true);
        EXPECT_FALSE(e.valid);
        // A caller that forgets to look at valid reads no reflection, an index ratio of 1 and
        // region -1, not half-computed numbers.
        EXPECT_EQ(e.reflectance, 0.0f);
        EXPECT_EQ(e.relative_index, 1.0f);
        EXPECT_EQ(e.next_region_id, -1);
    }
}

TEST(HomogeneousWaterLidar, ClosedFormPieces) {
    WaterColumnMediumDataV1 m;
    m.absorption = 0.1f;
    m.scattering = 0.3f;
    m.density_scale = 2.0f;
    // Extinction is (0.1 + 0.3) * 2 = 0.8 per metre, and the light crosses the 1.5 m twice:
    // exp(-2.4) = 0.0907.
    EXPECT_NEAR(tarn::water_lidar::water_column_two_way_transmittance(m, 1.5f), std::exp(-2.0 * 0.8 * 1.5), 1e-6);
    // A negative path counts as no path, so the result is 1 and not a gain of exp(6.4).
    EXPECT_EQ(tarn::water_lidar::water_column_two_way_transmittance(m, -4.0f), 1.0f);

    EXPECT_DOUBLE_EQ(segmented_round_trip_time_seconds(100.0f, 0.0f, 1.34f), 6.671281903963041e-07);
    // Water counts with its group index: 100 + 1.5 * 10 = 115 m one way, doubled for the return.
    EXPECT_DOUBLE_EQ(segmented_round_trip_time_seconds(100.0f, 10.0f, 1.5f), 2.0 * 115.0 / kC);
    // Negative lengths are taken as 0, so no negative time comes out.
    EXPECT_DOUBLE_EQ(segmented_round_trip_time_seconds(-3.0f, -1.0f, 1.34f), 0.0);

    // Straight back, the Henyey-Greenstein function is (1 - g^2) / (4 pi (1 + g)^3): 1 / (4 pi)
    // for g = 0, and 0.19 / (4 pi * 6.859) = 0.0022 for g = 0.9.
    EXPECT_NEAR(henyey_greenstein_backscatter(0.0f), 0.07957747f, 1e-8);
    EXPECT_NEAR(henyey_greenstein_backscatter(0.9f), 0.00220436f, 1e-8);
}

TEST(HomogeneousWaterLidar, WaveformBinsFloorBelowTheWindow) {
    struct Case {
        double range;
        float min_range, resolution;
        int32_t bins, expected;
    };
    // In the first case 0.1f is slightly more than 0.1, so the quotient in double is 999.99998 and
    // would floor to 999; in float it rounds to 1000. In the third, (9.5 - 10) / 1 = -0.5 has to
    // be floored to -1, as truncation would put it in bin 0. In the last, the quotient has to be
    // compared with the bin count before the conversion to an integer, which is undefined for a
    // value that does not fit.
    const std::vector<Case> cases = {
        {100.0, 0.0f, 0.1f, 100000, 1000},  // range and quotient formed in float
        {10.0, 10.0f, 1.0f, 5, 0},          // window start
        {9.5, 10.0f, 1.0f, 5, -1},          // under one step early: outside, not bin 0
        {14.9, 10.0f, 1.0f, 5, 4},          // last bin
        {15.0, 10.0f, 1.0f, 5, -1},         // window end
        {1e30, 0.0f, 0.1f, 5, -1},          // past any int32
    };
    for (const Case& c : cases) {
        EXPECT_EQ(waveform_bin(2.0 * c.range / kC, c.min_range, c.resolution, c.bins), c.expected) << c.range;
    }
    // A negative time gives a range of -0.15 m and a quotient of -1.5, which floors to -2; the
    // answer is still -1, the one value for every miss.
    EXPECT_EQ(waveform_bin(-1e-9, 0.0f, 0.1f, 10), -1);
}

// Fields not set here keep their defaults, and the expected values below rely on two of these: the
// refractive index 1.333 and the group index 1.34.
HomogeneousWaterLidarRequestV1 oblique_request() {
    HomogeneousWaterLidarRequestV1 r;
    r.medium.absorption = 0.1f;
    r.medium.scattering = 0.2f;
    r.medium.density_scale = 2.0f;
    r.medium.phase_function_id = 0;
    r.medium.phase_asymmetry = 0.5f;
    r.air_path_m = 50.0f;
    r.water_depth_m = 5.0f;
    r.sample_depth_m = 2.0f;
    r.sample_thickness_m = 0.5f;
    r.incident_cosine_air = 0.8f;
    r.pulse_energy = 3.0f;
    r.receiver_geometric_factor = 0.5f;
    r.bottom_projected_response = 0.3f;
    r.waveform_minimum_range_m = 40.0f;
    r.waveform_range_resolution_m = 0.25f;
    r.waveform_num_bins = 200;
    return r;
}

TEST(HomogeneousWaterLidar, EchoesTimesAndBinsFollowTheClosedForm) {
    const auto r = simulate_homogeneous_water_lidar(oblique_request());
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.status, 0);

    const double n = 1.333, cos_i = 0.8;
    // Cosine in water after refraction: sqrt(1 - 0.36 / 1.777) = 0.893. Dividing a vertical depth
    // by it gives the slant path, so 2 m becomes 2.24 m and 5 m becomes 5.60 m.
    const double mu = std::sqrt(1.0 - (1.0 - cos_i * cos_i) / (n * n));
    const double t_down = 1.0 - fresnel(1.0, n, cos_i);
    const double t_up = 1.0 - fresnel(n, 1.0, mu);
    // Factor common to both echoes: pulse energy 3, receiver factor 0.5 and the two passes through
    // the surface.
    const double k = 3.0 * 0.5 * t_down * t_up;
    const double sigma_t = 2.0 * (0.1 + 0.2);
    const double g = 0.5, p = (1 - g * g) / (4 * tarn::kPiDouble * std::pow(1 + g, 3));
    const double s_sample = 2.0 / mu, s_bottom = 5.0 / mu;
    // 0.4 is the scattering 0.2 times the density scale 2, and 0.5 / mu is the slant thickness of
    // the sampled layer. Attenuation runs over the slant path down and back.
    const double volume = p * 0.4 * k * (0.5 / mu) * std::exp(-2.0 * sigma_t * s_sample);
    const double bottom = k * 0.3 * std::exp(-2.0 * sigma_t * s_bottom);

    EXPECT_NEAR(r.interface_reflectance, fresnel(1.0, n, cos_i), 1e-6);
    EXPECT_NEAR(r.interface_transmission_product, t_down * t_up, 1e-6);
    // The echoes are small numbers, so the tolerance is relative; a fixed 1e-6 would hide a large
    // relative error.
    EXPECT_NEAR(r.volume_backscatter, volume, 1e-5 * volume);
    EXPECT_NEAR(r.bottom_echo, bottom, 1e-5 * bottom);
    // Slant paths and the group index are float: relative error of a few ulp.
    const double volume_time = 2.0 * (50.0 + 1.34 * s_sample) / kC;
    const double bottom_time = 2.0 * (50.0 + 1.34 * s_bottom) / kC;
    EXPECT_DOUBLE_EQ(r.interface_arrival_time_seconds, 100.0 / kC);
    EXPECT_NEAR(r.volume_arrival_time_seconds, volume_time, 5e-7 * volume_time);
    EXPECT_NEAR(r.bottom_arrival_time_seconds, bottom_time, 5e-7 * bottom_time);
    // Group ranges 50, 50 + 1.34 * s: well inside bins of 0.25 m from 40 m.
    EXPECT_EQ(r.interface_bin, 40);
    // (53.0012 - 40) / 0.25 = 52.005 gives bin 52, and the bottom at 57.503 m gives 70.01 and bin
    // 70.
    EXPECT_EQ(r.volume_bin, static_cast<int>(std::floor((50.0 + 1.34 * s_sample - 40.0) / 0.25)));
    EXPECT_EQ(r.bottom_bin, static_cast<int>(std::floor((50.0 + 1.34 * s_bottom - 40.0) / 0.25)));

    // Water with no scattering returns no volume echo and needs no phase function.
    auto clear = oblique_request();
    clear.medium.scattering = 0.0f;
    // The same id of -1 is refused in the next test, where scattering is 0.2.
    clear.medium.phase_function_id = -1;
    const auto c = simulate_homogeneous_water_lidar(clear);
    EXPECT_TRUE(c.valid);
    EXPECT_EQ(c.volume_backscatter, 0.0f);
}

TEST(HomogeneousWaterLidar, RefusalsComeBackInvalidWithStartValues) {
    using Edit = std::function<void(HomogeneousWaterLidarRequestV1&)>;
    struct Case {
        const char* what;
        Edit edit;
        uint8_t status;
    };
    // The three unsupported models have statuses 1 to 3; bad values leave status at 0, so a caller
    // has to read valid and not just status. The first case also sets zero bins, and status 1
    // shows that the model is judged before the values. For the infinite extinction both inputs
    // are finite floats, but 3e38 * 10 exceeds the largest float, so the product has to be checked
    // too.
    const std::vector<Case> cases = {
        {"not homogeneous, before value checks", [](auto& r) { r.homogeneous_water = false; r.waveform_num_bins = 0; }, 1},
        {"deep water leaving", [](auto& r) { r.deep_water_leaving = true; }, 2},
        {"roughness counted twice",
         [](auto& r) { r.macro_wave_mesh = r.cox_munk_micro_roughness = r.mesh_contains_micro_roughness = true; }, 3},
        {"sample below the bottom", [](auto& r) { r.sample_depth_m = 6.0f; }, 0},
        {"zero resolution", [](auto& r) { r.waveform_range_resolution_m = 0.0f; }, 0},
        {"no bins", [](auto& r) { r.waveform_num_bins = 0; }, 0},
        {"scattering without phase function", [](auto& r) { r.medium.phase_function_id = -1; }, 0},
        {"medium option a", [](auto& r) { r.medium.medium_option_a = 1; }, 0},
        {"medium option b out of set", [](auto& r) { r.medium.medium_option_b = 3; }, 0},
        {"asymmetry 1", [](auto& r) { r.medium.phase_asymmetry = 1.0f; }, 0},
        {"group index below 1", [](auto& r) { r.medium.group_refractive_index = 0.99f; }, 0},
        {"negative majorant", [](auto& r) { r.medium.majorant = -1.0f; }, 0},
        {"infinite extinction", [](auto& r) { r.medium.density_scale = 3e38f; r.medium.absorption = 10.0f; }, 0},
        {"same regions", [](auto& r) { r.boundary.exterior_region_id = 0; }, 0},
        {"negative air path", [](auto& r) { r.air_path_m = -1.0f; }, 0},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so no edit carries over to the next.
        auto req = oblique_request();
        c.edit(req);
        const auto r = simulate_homogeneous_water_lidar(req);
        EXPECT_FALSE(r.valid) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.interface_reflectance + r.interface_transmission_product + r.volume_backscatter + r.bottom_echo,
                  0.0f)
            << c.what;
        EXPECT_EQ(r.bottom_arrival_time_seconds, 0.0) << c.what;
        // Each bin starts at -1, the value for "no bin", hence the sum of -3.
        EXPECT_EQ(r.interface_bin + r.volume_bin + r.bottom_bin, -3) << c.what;
    }
    // Large waves in the mesh together with a statistical micro roughness are accepted; it takes
    // the third flag, the mesh holding the micro roughness already, to count it twice.
    auto two_flags = oblique_request();
    two_flags.macro_wave_mesh = two_flags.cox_munk_micro_roughness = true;
    EXPECT_TRUE(simulate_homogeneous_water_lidar(two_flags).valid);
}

TEST(BathymetricLidarArtifact, FlagWordUnpacksAndTimesNarrowToFloat) {
    BathymetricLidarArtifactInputV1 in;
    // Three of the five flags are set and the other two are checked to stay false, so swapped bits
    // would show.
    in.flags = kBathymetricHomogeneousWater | kBathymetricMacroWaveMesh | kBathymetricMeshContainsMicroRoughness;
    in.air_path_m = 7.0f;
    in.waveform_num_bins = 12;
    const auto req = to_homogeneous_water_lidar_request(in);
    EXPECT_TRUE(req.homogeneous_water && req.macro_wave_mesh && req.mesh_contains_micro_roughness);
    EXPECT_FALSE(req.deep_water_leaving || req.cox_munk_micro_roughness);
    EXPECT_EQ(req.air_path_m, 7.0f);
    EXPECT_EQ(req.waveform_num_bins, 12);

    in.flags = kBathymetricHomogeneousWater | kBathymetricDeepWaterLeaving;
    EXPECT_TRUE(to_homogeneous_water_lidar_request(in).deep_water_leaving);
    // An empty flag word does not mean default water: homogeneous water has to be declared, or the
    // request is refused with status 1.
    in.flags = 0;
    EXPECT_EQ(simulate_homogeneous_water_lidar(to_homogeneous_water_lidar_request(in)).status, 1);

    // The conversion copies fields without comparing them with each other, so valid together with
    // status 2 passes through as it is.
    HomogeneousWaterLidarResultV1 r;
    r.bottom_arrival_time_seconds = 1.0 / 3.0;
    r.valid = true;
    r.status = 2;
    r.volume_bin = 9;
    const auto out = to_bathymetric_lidar_artifact_result(r);
    // 1/3 has no exact binary form, so the double and the float differ; the expected value needs
    // the same cast for an exact comparison.
    EXPECT_EQ(out.bottom_arrival_time_seconds, static_cast<float>(1.0 / 3.0));
    EXPECT_EQ(out.valid, 1);
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(out.volume_bin, 9);
    // Not set above, so this is the start value carried over.
    EXPECT_EQ(out.interface_bin, -1);
}

}  // namespace
