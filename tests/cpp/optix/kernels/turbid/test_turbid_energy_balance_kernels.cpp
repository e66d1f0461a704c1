// The turbid energy-balance kernels on the emulated device against the
// processor's coupling pass, bit for bit: the sample solves, the owners'
// instance sources and the pass status.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/turbid/processes/turbid_energy_balance_coupling.h"
#include "optix/kernels/turbid/turbid_energy_balance.h"
#include "tests/cpp/common/turbid/processes/turbid_process_requests.h"
#include "tests/cpp/common/turbid/turbid_store_fixtures.h"
#include "tests/cpp/optix/emulated_device_test.h"
#include "tests/cpp/optix/kernels/turbid/turbid_device_state.h"

namespace {

using namespace tarn;
using backend::TurbidStateField;
using test::address;
using test::on_device;
using test::on_host;
using test::same_bits;

class TurbidEnergyBalanceKernels : public test::EmulatedDeviceTest {};

// Three owners of five samples; owner 1 inactive; random temperatures,
// shortwave and longwave, with sample 2 absorbing so much that its root lies
// above 350 K.
struct Pass {
    backend::TurbidDomainStorage::Resident resident = test::make_resident(1, 10, 3, 5);
    backend::OwnedTurbidEnergyBalanceRequest request;
    std::vector<float> planes, sunlit, shaded, absorbed;
    std::size_t n = 15;

    Pass() {
        test::fill_energy_balance_request(request, resident, {});
        request.owner_parameters[1].active = 0;
        request.owner_parameters[2].ground_heat_fraction = 0.2f;
        request.owner_parameters[2].ground_heat = 15.0f;
        request.damping = 0.7f;
        request.newton_max_iterations = 12;
        request.set_view();
        std::mt19937 random(3);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        planes.assign(32 * n, 0.0f);
        for (float& v : planes) v = 100.0f * u(random);
        for (std::size_t i = 0; i < n; ++i) {
            sunlit.push_back(260.0f + 60.0f * u(random));
            shaded.push_back(260.0f + 60.0f * u(random));
            absorbed.push_back(300.0f + 200.0f * u(random));
            planes[i] = u(random);                    // p_sun
            planes[3 * n + i] = 600.0f * u(random);   // sunlit shortwave
            planes[18 * n + i] = 200.0f * u(random);  // shaded shortwave
        }
        planes[3 * n + 2] = 1e5f;
        planes[18 * n + 2] = 1e5f;
    }
};

TEST_F(TurbidEnergyBalanceKernels, SampleSolvesEqualTheProcessorsPassBitForBit) {
    const Pass p;
    const std::size_t n = p.n;
    backend::TurbidEnergyBalanceCoupling c(p.resident, p.request);
    c.owner_of.resize(n);
    for (std::size_t i = 0; i < n; ++i) c.owner_of[i] = static_cast<uint32_t>(i / 5);
    c.sunlit = p.sunlit, c.shaded = p.shaded;
    c.results.assign(n, {});
    c.change.assign(n, -1.0f);
    for (std::size_t i = 0; i < n; ++i) {
        c.shortwave.push_back({p.planes[3 * n + i], p.planes[18 * n + i]});
        c.results[i].absorbed_longwave = p.absorbed[i];
        backend::solve_turbid_coupling_sample(c, i);
    }

    const auto in = on_device(p.planes), absorbed = on_device(p.absorbed);
    const auto offsets = on_device(p.resident.accepted.owner_offsets);
    auto out = on_device(std::vector<float>(32 * n, -7.0f));
    auto sunlit = on_device(p.sunlit), shaded = on_device(p.shaded);
    auto change = on_device(std::vector<float>(n));
    auto status = on_device(std::vector<uint32_t>(n));
    backend::solve_energy_balance_samples_optix(
        {address(in), address(offsets), address(absorbed), address(out), address(sunlit), address(shaded),
         address(change), address(status)},
        static_cast<uint32_t>(n), p.request.owner_parameters, backend::turbid_energy_balance_settings(p.request));
    const std::vector<float> o = on_host(out), ts = on_host(sunlit), th = on_host(shaded), dc = on_host(change);
    const std::vector<uint32_t> st = on_host(status);

    for (std::size_t i = 0; i < n; ++i) {
        const backend::TurbidEnergyBalanceSampleResult& r = c.results[i];
        EXPECT_TRUE(same_bits(ts[i], c.sunlit[i]) && same_bits(th[i], c.shaded[i]) && same_bits(dc[i], c.change[i]))
            << i;
        EXPECT_EQ(st[i], r.converged != 0 ? 3u : 0u) << i;
        const struct {
            uint32_t plane;
            float expected;
        } written[] = {{5, r.absorbed_longwave},      {20, r.absorbed_longwave},      {7, r.temperature_sunlit},
                       {22, r.temperature_shaded},    {12, r.sensible_heat_sunlit},   {27, r.sensible_heat_shaded},
                       {13, r.latent_heat_sunlit},    {28, r.latent_heat_shaded},     {14, r.emitted_longwave_sunlit},
                       {29, r.emitted_longwave_shaded}};
        for (const auto& w : written) EXPECT_TRUE(same_bits(o[w.plane * n + i], w.expected)) << i << " " << w.plane;
        for (const uint32_t carried : {0u, 1u, 2u, 3u, 4u, 6u, 15u, 16u, 17u, 18u, 19u, 21u, 30u, 31u})
            EXPECT_EQ(o[carried * n + i], p.planes[carried * n + i]) << i << " " << carried;
        for (const uint32_t untouched : {8u, 9u, 10u, 11u, 23u, 24u, 25u, 26u}) EXPECT_EQ(o[untouched * n + i], -7.0f);
    }
    // The inactive owner's samples keep their temperatures and count as converged.
    for (std::size_t i = 5; i < 10; ++i) {
        EXPECT_EQ(ts[i], p.sunlit[i]);
        EXPECT_EQ(st[i], 3u);
        EXPECT_EQ(dc[i], 0.0f);
        EXPECT_EQ(o[12 * n + i], 0.0f);
    }
    // A root above 350 K: held at the bound, not converged.
    EXPECT_EQ(st[2], 0u);
    EXPECT_LE(ts[2], 350.0f);

    const backend::TurbidEnergyBalancePassStatus pass =
        backend::reduce_energy_status_optix(address(change), address(status), address(offsets),
                                            static_cast<uint32_t>(n), p.request.owner_parameters);
    float largest = 0.0f;
    for (std::size_t i = 0; i < n; ++i) largest = std::max(largest, c.change[i]);
    EXPECT_EQ(pass.max_change, largest);
    EXPECT_FALSE(pass.all_converged);
}

TEST_F(TurbidEnergyBalanceKernels, PassStatusIgnoresInactiveOwners) {
    Pass p;
    const std::size_t n = p.n;
    std::vector<float> change(n, 0.0f);
    std::vector<uint32_t> status(n, 3u);
    change[6] = 9.0f, status[7] = 1u;  // on the inactive owner
    change[11] = 0.25f;
    const auto offsets = on_device(p.resident.accepted.owner_offsets);
    const auto c = on_device(change);
    const auto s = on_device(status);
    const auto pass = backend::reduce_energy_status_optix(address(c), address(s), address(offsets),
                                                          static_cast<uint32_t>(n), p.request.owner_parameters);
    EXPECT_EQ(pass.max_change, 0.25f);
    EXPECT_TRUE(pass.all_converged);
}

TEST_F(TurbidEnergyBalanceKernels, SourcesTakeTheLastOwnerOfASlotAndSkipSlotsOutOfRange) {
    const Pass p;
    const std::size_t n = p.n;
    const auto state = on_device(p.planes), sunlit = on_device(p.sunlit), shaded = on_device(p.shaded);
    const auto offsets = on_device(p.resident.accepted.owner_offsets);
    auto source = on_device(std::vector<float>{-1.0f, -1.0f, -1.0f});
    // Owners 0 and 2 share slot 1; owner 1 points past the three slots.
    backend::reduce_energy_source_optix(address(state), address(sunlit), address(shaded), address(offsets),
                                        static_cast<uint32_t>(n), p.request.owner_parameters, {1, 3, 1}, address(source),
                                        3);
    struct Owner2 {
        const Pass& p;
        float weight(uint64_t k) const { return p.planes[31 * p.n + k]; }
        float p_sun(uint64_t k) const { return p.planes[k]; }
        float sunlit(uint64_t k) const { return p.sunlit[k]; }
        float shaded(uint64_t k) const { return p.shaded[k]; }
    };
    const float expected = backend::turbid_owner_emission(10, 15, Owner2{p}, p.request.owner_parameters[2].emissivity);
    EXPECT_EQ(on_host(source), (std::vector<float>{-1.0f, expected, -1.0f}));
    EXPECT_GT(expected, 0.0f);
}

TEST_F(TurbidEnergyBalanceKernels, LongwaveIsTheOwnersEmissivityOfBothFaces) {
    Pass p;
    p.request.owner_parameters[1].emissivity = 0.5f;
    const std::vector<float> top(p.n, 10.0f), bottom(p.n, 4.0f);
    const auto t = on_device(top), b = on_device(bottom);
    const auto offsets = on_device(p.resident.accepted.owner_offsets);
    auto absorbed = on_device(std::vector<float>(p.n));
    backend::combine_turbid_longwave_optix(address(t), address(b), address(offsets), address(absorbed),
                                           static_cast<uint32_t>(p.n), p.request.owner_parameters);
    const std::vector<float> a = on_host(absorbed);
    EXPECT_EQ(a[0], 14.0f * 0.95f);
    EXPECT_EQ(a[7], 7.0f);
}

}  // namespace
