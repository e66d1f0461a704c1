// The turbid energy-balance kernels on the emulated device against the
// processor's coupling pass, bit for bit: the sample solves, the longwave
// each sample absorbs, the pass's fold, the final state and the owners'
// instance sources; a failed step names the process's step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/turbid/processes/turbid_energy_balance_coupling.h"
#include "optix/device/cuda_emulation.h"
#include "optix/kernels/turbid/turbid_energy_balance.h"
#include "tests/cpp/common/failure_message.h"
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
    // Three owners of five samples each, so owner 2 has samples 10 to 14. The count n below has to
    // stay at 3 * 5, because the arrays and the owner lookup are built from it.
    backend::TurbidDomainStorage::Resident resident = test::make_resident(1, 10, 3, 5);
    backend::OwnedTurbidEnergyBalanceRequest request;
    // The planes follow one another, sample k of plane p at p * n + k. The other three vectors
    // hold one value per sample.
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
        // A fixed seed makes the draws repeatable, and host and device are both filled from this
        // one object, so they see identical inputs. Changing the order of the draws changes every
        // value after that point.
        std::mt19937 random(3);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        planes.assign(32 * n, 0.0f);
        // Fills all 32 planes first; the loop below then replaces planes 0, 3 and 18 with values
        // in the range each needs, such as a sunlit probability between 0 and 1.
        for (float& v : planes) v = 100.0f * u(random);
        for (std::size_t i = 0; i < n; ++i) {
            sunlit.push_back(260.0f + 60.0f * u(random));
            shaded.push_back(260.0f + 60.0f * u(random));
            absorbed.push_back(300.0f + 200.0f * u(random));
            planes[i] = u(random);                    // p_sun
            planes[3 * n + i] = 600.0f * u(random);   // sunlit shortwave
            planes[18 * n + i] = 200.0f * u(random);  // shaded shortwave
        }
        // Set after the loop, which would otherwise overwrite it. Sample 2 belongs to owner 0,
        // which is active, so its solve really runs and keeps the pass from settling.
        planes[3 * n + 2] = 1e5f;
        planes[18 * n + 2] = 1e5f;
    }
};

// The pass's per-sample arrays on the host, where the processor's kernels
// run, and on the device as the passes keep them.
struct Coupling {
    explicit Coupling(const Pass& p) : c(p.resident, p.request) {
        const std::size_t n = p.n;
        // Five samples per owner: 0 to 4 give owner 0, 5 to 9 owner 1 and 10 to 14 owner 2.
        for (std::size_t i = 0; i < n; ++i) c.owner_of.push_back(static_cast<uint32_t>(i / 5));
        c.sunlit = p.sunlit, c.shaded = p.shaded;
        c.results.assign(n, {});
        // Host and device start from the same -1, so a slot that both leave alone compares equal
        // and one written on a single side does not.
        c.change.assign(n, -1.0f);
        for (std::size_t i = 0; i < n; ++i) {
            c.shortwave.push_back({p.planes[3 * n + i], p.planes[18 * n + i]});
            c.results[i].absorbed_longwave = p.absorbed[i];
        }
        // The uploads follow once the host arrays are complete, so both sides start from the same
        // bits. From here on they are separate copies, each advanced by its own kernels.
        owner_of = on_device(c.owner_of);
        owners = on_device(p.request.owner_parameters);
        shortwave = on_device(c.shortwave);
        sunlit = on_device(c.sunlit), shaded = on_device(c.shaded), change = on_device(c.change);
        results = on_device(c.results);
    }
    // Hands out raw device pointers that the kernels write through, although the method is const.
    // They stay valid as long as this object does.
    backend::TurbidCouplingDeviceArrays arrays() const {
        return {owner_of.data(), owners.data(), shortwave.data(), sunlit.data(), shaded.data(),
                results.data(),  change.data(), static_cast<uint32_t>(c.n)};
    }
    // Every value the kernels write, host and device alike.
    static std::vector<float> words(const std::vector<float>& sunlit, const std::vector<float>& shaded,
                                    const std::vector<float>& change,
                                    const std::vector<backend::TurbidEnergyBalanceSampleResult>& results) {
        // Flattens the state into one list: three arrays of n and then ten fields per sample, 195
        // values for n = 15. The fields are named one by one, so padding in the result record
        // cannot affect the comparison. A field added to the record has to be added here to be
        // compared.
        std::vector<float> w = sunlit;
        w.insert(w.end(), shaded.begin(), shaded.end());
        w.insert(w.end(), change.begin(), change.end());
        for (const backend::TurbidEnergyBalanceSampleResult& r : results)
            w.insert(w.end(), {r.temperature_sunlit, r.temperature_shaded, r.absorbed_longwave, r.sensible_heat_sunlit,
                               r.sensible_heat_shaded, r.latent_heat_sunlit, r.latent_heat_shaded,
                               r.emitted_longwave_sunlit, r.emitted_longwave_shaded, static_cast<float>(r.converged)});
        return w;
    }
    std::vector<float> host_words() const { return words(c.sunlit, c.shaded, c.change, c.results); }
    std::vector<float> device_words() const {
        return words(on_host(sunlit), on_host(shaded), on_host(change), on_host(results));
    }

    backend::TurbidEnergyBalanceCoupling c;
    cuda::DeviceBuffer<uint32_t> owner_of;
    cuda::DeviceBuffer<backend::TurbidEnergyBalanceOwnerParameters> owners;
    cuda::DeviceBuffer<backend::TurbidEnergyBalanceBranchFluxes> shortwave;
    cuda::DeviceBuffer<float> sunlit, shaded, change;
    cuda::DeviceBuffer<backend::TurbidEnergyBalanceSampleResult> results;
};

// Comparing bits is stricter than comparing floats: 0 and -0 differ, while a NaN equals another of
// the same bits. With float equality a NaN on both sides would count as a mismatch.
std::vector<uint32_t> float_bits(const std::vector<float>& values) {
    std::vector<uint32_t> bits(values.size());
    std::memcpy(bits.data(), values.data(), values.size() * sizeof(float));
    return bits;
}

TEST_F(TurbidEnergyBalanceKernels, PassKernelsEqualTheProcessorsBitForBit) {
    const Pass p;
    Coupling k(p);
    backend::TurbidEnergyBalanceCoupling& c = k.c;
    const backend::TurbidEnergyBalanceSettings settings = backend::turbid_energy_balance_settings(p.request);
    // Incident longwave for the passes after the first; the first solve uses the random absorbed
    // values loaded with the coupling.
    const std::vector<float> top(p.n, 180.0f), bottom(p.n, 150.0f);
    const auto t = on_device(top), b = on_device(bottom);
    // The second solve starts from the temperatures and longwave the first one left behind, and
    // the closing kernel then runs on the solved state, so the carry-over between passes is
    // compared too.
    for (const auto kernel : {backend::TurbidCouplingKernel::kSolve, backend::TurbidCouplingKernel::kSolve,
                              backend::TurbidCouplingKernel::kClose}) {
        // The device runs all samples in one call and the host takes them one at a time. Nothing
        // is copied between the two, so their order does not matter.
        backend::run_turbid_coupling_device_optix(k.arrays(), kernel, settings);
        for (std::size_t i = 0; i < c.n; ++i) {
            if (kernel == backend::TurbidCouplingKernel::kSolve)
                backend::solve_turbid_coupling_sample(c, i);
            else
                backend::close_turbid_coupling_sample(c, i);
        }
        EXPECT_EQ(float_bits(k.device_words()), float_bits(k.host_words()));
        if (kernel == backend::TurbidCouplingKernel::kSolve) {
            // Folded right after the solve, while the change array still belongs to this pass. The
            // device maximum must equal the host's exactly.
            const backend::TurbidCouplingOutcome fold = backend::fold_turbid_coupling_optix(k.arrays());
            EXPECT_EQ(fold.largest_change, *std::max_element(c.change.begin(), c.change.end()));
            EXPECT_FALSE(fold.settled);  // sample 2's root lies above 350 K
        }
        // The next pass's longwave.
        backend::gather_turbid_coupling_longwave_optix(k.arrays(), t.data(), b.data());
        // The host counterpart of the gather, using the emissivity of the sample's owner. The
        // comparison in the next round covers this step.
        for (std::size_t i = 0; i < c.n; ++i)
            c.results[i].absorbed_longwave = backend::turbid_absorbed_longwave(top[i], bottom[i], c.owner(i).emissivity);
    }
    // The last gather comes after the loop's final comparison, so it needs this one of its own.
    EXPECT_EQ(float_bits(k.device_words()), float_bits(k.host_words()));
    // Equal bits alone would also hold if neither side did anything. Sample 0 belongs to owner 0
    // and must have changed; sample 5 is the first of inactive owner 1 and must be exactly as it
    // was.
    EXPECT_NE(c.sunlit[0], p.sunlit[0]);  // the active owner moved
    EXPECT_EQ(c.sunlit[5], p.sunlit[5]);  // the inactive one did not
}

// Each failing step reads as the process names it, under the file's prefix
// (an armed failure fires once).
TEST_F(TurbidEnergyBalanceKernels, FailedStepsNameTheProcessesSteps) {
    const Pass p;
    Coupling k(p);
    const backend::TurbidEnergyBalanceSettings settings = backend::turbid_energy_balance_settings(p.request);
    // The planes serve as the source state; the state and status buffers next to them are outputs
    // for the store step.
    const auto source = on_device(p.planes);
    auto state = on_device(std::vector<float>(32 * p.n)), top = on_device(p.absorbed);
    auto status = on_device(std::vector<uint32_t>(p.n));
    // Builds the call for one kernel. The kernel is captured by value because the parameter is
    // gone once this lambda returns, while the coupling and settings outlive the table and can be
    // captured by reference.
    const auto run = [&](backend::TurbidCouplingKernel kernel) {
        return [&, kernel] { backend::run_turbid_coupling_device_optix(k.arrays(), kernel, settings); };
    };
    // The fold is listed twice: it copies an initial value to the device before it launches, so a
    // failed copy and a failed launch stop it at different steps with different texts.
    const struct {
        bool copy;  // else the launch fails
        std::function<void()> call;
        const char* step;
    } rows[] = {
        {false, run(backend::TurbidCouplingKernel::kSolve), "energy-balance solve launch failed: unspecified launch failure"},
        {false, run(backend::TurbidCouplingKernel::kClose), "energy-balance close launch failed: unspecified launch failure"},
        {false, [&] { backend::gather_turbid_coupling_longwave_optix(k.arrays(), top.data(), top.data()); },
         "longwave combine launch failed: unspecified launch failure"},
        {false, [&] { backend::fold_turbid_coupling_optix(k.arrays()); },
         "energy-status reduce launch failed: unspecified launch failure"},
        {true, [&] { backend::fold_turbid_coupling_optix(k.arrays()); }, "energy-status all init failed: invalid argument"},
        {false, [&] { backend::store_turbid_coupling_state_optix(k.arrays(), source.data(), state.data(), status.data()); },
         "energy-balance state store launch failed: unspecified launch failure"},
    };
    for (const auto& row : rows) {
        // Armed right before the call, so that the first copy or launch inside that call is the
        // one to fail. A row whose call made none would leave the failure waiting for the next
        // row.
        row.copy ? cuda::emulation::fail_copy(1) : cuda::emulation::fail_launch(1);
        EXPECT_EQ(test::runtime_failure(row.call), std::string("CUDA Turbid energy balance: ") + row.step);
    }
}

// The expected result is owner 2's emission alone, not a sum with owner 0, which names the same
// slot. Slots 0 and 2 have no owner and must still hold the -1 they were seeded with.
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
    // Gives the processor's emission function the sample values the device reads from its buffers:
    // the weight from plane 31, the sunlit probability from plane 0 and the two temperatures from
    // their own arrays.
    struct Owner2 {
        const Pass& p;
        float weight(uint64_t k) const { return p.planes[31 * p.n + k]; }
        float p_sun(uint64_t k) const { return p.planes[k]; }
        float sunlit(uint64_t k) const { return p.sunlit[k]; }
        float shaded(uint64_t k) const { return p.shaded[k]; }
    };
    // Samples 10 up to but not including 15 are owner 2's, taken with its own emissivity.
    const float expected = backend::turbid_owner_emission(10, 15, Owner2{p}, p.request.owner_parameters[2].emissivity);
    EXPECT_EQ(on_host(source), (std::vector<float>{-1.0f, expected, -1.0f}));
    // A positive value shows that the slot received a real emission and not a zero or the seed.
    EXPECT_GT(expected, 0.0f);
}

// Each missing input is refused before any upload, and the slots keep what
// they held.
TEST_F(TurbidEnergyBalanceKernels, SourcesRefuseMissingInputs) {
    const Pass p;
    const auto state = on_device(p.planes), sunlit = on_device(p.sunlit), shaded = on_device(p.shaded);
    const auto offsets = on_device(p.resident.accepted.owner_offsets);
    auto source = on_device(std::vector<float>{-1.0f, -1.0f, -1.0f});
    // A zero address stands for a missing device array.
    const uint64_t none = 0;
    const std::vector<backend::TurbidEnergyBalanceOwnerParameters> no_owners;
    // Each of the first five rows blanks one address and keeps the rest valid, so the refusal can
    // be due to that input alone. The last row keeps every address and takes the owners away.
    const struct {
        uint64_t state, sunlit, shaded, offsets, source;
        bool owners;
    } rows[] = {
        {none, address(sunlit), address(shaded), address(offsets), address(source), true},
        {address(state), none, address(shaded), address(offsets), address(source), true},
        {address(state), address(sunlit), none, address(offsets), address(source), true},
        {address(state), address(sunlit), address(shaded), none, address(source), true},
        {address(state), address(sunlit), address(shaded), address(offsets), none, true},
        {address(state), address(sunlit), address(shaded), address(offsets), address(source), false},
    };
    for (const auto& row : rows) {
        // The slot list is emptied together with the owner list, so the last row is refused for
        // having no owners and not for lists of different length.
        EXPECT_EQ(test::failure([&] {
                      backend::reduce_energy_source_optix(
                          row.state, row.sunlit, row.shaded, row.offsets, static_cast<uint32_t>(p.n),
                          row.owners ? p.request.owner_parameters : no_owners,
                          row.owners ? std::vector<int32_t>{0, 1, 2} : std::vector<int32_t>{}, row.source, 3);
                  }),
                  "invalid OptiX resident Turbid energy-source reduction inputs");
    }
    // Checked once after all rows: a single write by any of the refused calls would have replaced
    // a -1.
    EXPECT_EQ(on_host(source), (std::vector<float>{-1.0f, -1.0f, -1.0f}));
}

}  // namespace
