// The process kernels on a real GPU (the module's CUDA runtime build, not the
// emulation) against the processor's element functions: flags, counts and
// the element floats bit for bit (the device runs the processor's float
// operations and its own exp and pow, never the device library's), the
// binned means (double sums in device arrival order) within the bound that
// order allows. Skipped where there is no device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/physiology/physiology_element_solve.h"
#include "common/process/sif/sif_source_assembly.h"
#include "optix/device/cuda_device.h"
#include "optix/kernels/processes/processes.h"
#include "optix/kernels/processes/sif_source_assembly.h"
#include "tests/cpp/common/process/physiology_request_fixture.h"
#include "tests/cpp/optix/device_only/device_programs_run.h"

namespace {

using namespace tarn;

uint32_t bits(float a) {
    uint32_t x = 0;
    std::memcpy(&x, &a, sizeof x);
    return x;
}

// The mean of n non-negative terms added in double in any order lies within
// n 2^-53 of the exact mean (n - 1 additions, one division), so two orders
// give means at most 2 n 2^-53 of it apart; rounding each to float adds one
// unit in the last place (2^-23 of the value).
double order_tolerance(uint64_t n, double value) {
    return (2.0 * static_cast<double>(n) * 0x1p-53 + 0x1p-23) * std::fabs(value);
}

TEST(ProcessKernelsOnDevice, PhysiologyEqualsTheElementFunction) {
    const std::string missing =
        test::cuda_device_unavailable("that the physiology kernel gives the processor's element results bit for bit");
    if (!missing.empty()) GTEST_SKIP() << missing;
    for (const bool energy : {false, true}) {
        test::PhysiologyRequest request(300, 3, energy);
        for (std::size_t i = 0; i < request.temperature.size(); ++i) request.temperature[i] = 285.0f + 0.1f * i;
        backend::PhysiologyResult r;
        for (auto* c : {&r.an, &r.gs, &r.ci, &r.phi_f, &r.temperature, &r.net_radiation, &r.sensible_heat,
                        &r.latent_heat})
            c->resize(300);
        r.converged.resize(300);
        optix::kernels::PhysiologyDeviceWorkspace workspace(300, 900);
        workspace.execute(request.view, r);
        for (uint64_t i = 0; i < 300; ++i) {
            const physiology::PhysiologyElementResult h = physiology::solve_physiology_element(request.view, i);
            EXPECT_EQ(r.converged[i], h.converged) << i;
            EXPECT_EQ(bits(r.an[i]), bits(h.an)) << i;
            EXPECT_EQ(bits(r.gs[i]), bits(h.gs)) << i;
            EXPECT_EQ(bits(r.ci[i]), bits(h.ci)) << i;
            EXPECT_EQ(bits(r.phi_f[i]), bits(h.phi_f)) << i;
            if (energy) {
                EXPECT_EQ(bits(r.temperature[i]), bits(h.temperature)) << i;
                EXPECT_EQ(bits(r.net_radiation[i]), bits(h.net_radiation)) << i;
                EXPECT_EQ(bits(r.sensible_heat[i]), bits(h.sensible_heat)) << i;
                EXPECT_EQ(bits(r.latent_heat[i]), bits(h.latent_heat)) << i;
            }
        }
    }
}

TEST(ProcessKernelsOnDevice, BinnedSourcesEqualTheProcessorsWithinTheSumsOrder) {
    const std::string missing = test::cuda_device_unavailable(
        "that the SIF source assembly kernel bins the processor's sources within the bound of its sums' order");
    if (!missing.empty()) GTEST_SKIP() << missing;
    const int32_t n = 4096;
    std::vector<float> positions(3 * n), normals(3 * n), source(2 * n), direct(2 * n);
    std::vector<int32_t> ids(n), grid{4, 4, 2, 2, 2, 2};
    std::vector<float> lo(6, 0.0f), hi(6, 1.0f);
    for (int32_t s = 0; s < n; ++s) {
        ids[s] = s % 2;
        for (int k = 0; k < 3; ++k) {
            positions[3 * s + k] = std::fmod(0.618034f * (s + 1) * (k + 1), 1.0f);
            normals[3 * s + k] = std::sin(1.7f * s + k);
        }
        source[s] = source[n + s] = 0.5f + std::fmod(0.37f * s, 2.0f);
        direct[s] = direct[n + s] = 0.25f * source[s];
    }
    backend::SifSourceAssemblyRequestView v;
    v.n_instances = 2;
    v.n_samples = n;
    v.n_bands = 2;
    v.cell_stride = 32;
    v.theta_bins = 2;
    v.phi_bins = 4;
    v.positions = test::buffer_of(positions);
    v.normals = test::buffer_of(normals);
    v.instance_ids = test::buffer_of(ids);
    v.grid_dims = test::buffer_of(grid);
    v.source_band_major = test::buffer_of(source);
    v.direct_source_band_major = test::buffer_of(direct);
    v.bounds_min = test::buffer_of(lo);
    v.bounds_max = test::buffer_of(hi);
    const backend::SifSourceAssemblyResult host = backend::assemble_sif_source(v, {});
    backend::SifSourceAssemblyResult device = backend::sized_sif_source_assembly_result(v);
    optix::kernels::assemble_sif_source_optix(v, device);
    EXPECT_EQ(device.spatial_counts, host.spatial_counts);
    EXPECT_EQ(device.orientation_counts, host.orientation_counts);
    EXPECT_EQ(device.joint_counts, host.joint_counts);
    // A mean over a bin's samples or, for an empty pair, over the instance's;
    // an empty pair's joint value (spatial + orientation) - instance mean
    // carries the three means' bounds and its two float roundings (2^-24 of
    // each result). The instance mean is at most the largest source value.
    const double largest = *std::max_element(source.begin(), source.end());
    const auto samples = static_cast<uint64_t>(n);
    const std::size_t bands = 2, bins = 8, slots = 32;
    for (std::size_t i = 0; i < host.joint_field.size(); ++i) {
        const std::size_t pair = i / bands, b = i % bands, cell = pair / bins, o = pair % bins, instance = cell / slots;
        const uint32_t in_pair = host.joint_counts[pair];
        const double direct_bound = order_tolerance(in_pair > 0 ? in_pair : samples, host.direct_joint_field[i]);
        EXPECT_LE(std::fabs(device.direct_joint_field[i] - host.direct_joint_field[i]), direct_bound) << i;
        double bound = order_tolerance(in_pair, host.joint_field[i]);
        if (in_pair == 0) {
            const double spatial = host.spatial_field[cell * bands + b];
            const double orientation = host.orientation_field[(instance * bins + o) * bands + b];
            bound = order_tolerance(samples, spatial) + order_tolerance(samples, orientation) +
                    order_tolerance(samples, largest) +
                    0x1p-24 * (std::fabs(spatial + orientation) + std::fabs(host.joint_field[i]));
        }
        EXPECT_LE(std::fabs(device.joint_field[i] - host.joint_field[i]), bound) << i;
    }
}

}  // namespace
