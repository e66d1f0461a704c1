// The turbid static-physiology kernel on the emulated device against the
// processor's sample assembly, bit for bit, and the formulation check.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/turbid/processes/turbid_conditional_state.h"
#include "common/turbid/processes/turbid_static_physiology_state.h"
#include "common/turbid/turbid_state_storage.h"
#include "optix/device/cuda_emulation.h"
#include "optix/kernels/turbid/turbid_static_physiology.h"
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

// Runs the static-physiology kernel on a published radiation state and compares leaf values,
// convergence bits and formulation codes with the processor's in-order assembly. Physiology builds
// the stores, the token and the request once; run then uploads the resolved state and returns host
// copies of the kernel's output. The output array is filled with a marker beforehand, so the tests
// can also tell which planes the kernel leaves alone. Further tests cover a zero iteration limit
// and a formulation code that is refused only after the launch.
class TurbidStaticPhysiologyKernels : public test::EmulatedDeviceTest {};

// Four owners of three samples on a radiation state: Scope, Jmax without
// fluorescence, inactive, Jmax with fluorescence.
struct Physiology {
    backend::TurbidDomainStorage::Resident resident = test::make_resident(1, 10, 4, 3);
    backend::TurbidDomainStorage domains;
    backend::TurbidStateStorage states;
    turbid::TurbidStateToken token;
    backend::OwnedTurbidStaticPhysiologyRequest request;
    std::size_t n = 12;

    // The order matters: the candidate is published against the resident to get the token, the
    // request is filled with that token, and the view is set once the owners have been edited.
    Physiology() {
        test::add_resident(domains, resident);
        backend::TurbidStateCandidate c = test::make_candidate(n, turbid::TurbidWorkflowStage::kRadiation, 4);
        for (std::size_t i = 0; i < n; ++i) {
            // Absorbed light rises from 50 to 1040 in sunlit leaves and from 5 to 126 in shaded
            // ones, so no two samples of a leaf class pose the same problem.
            c.sunlit[TurbidStateField::kApar][i] = 50.0f + 90.0f * static_cast<float>(i);
            c.shaded[TurbidStateField::kApar][i] = 5.0f + 11.0f * static_cast<float>(i);
        }
        token = states.publish(resident, std::move(c));
        test::fill_static_physiology_request(request, resident, token);
        // Owners 1 and 3 differ only in the eighth value, the fluorescence switch, though their
        // samples also see different light.
        request.owners[1] = {70.0f, 120.0f, 1.2f, 9.0f, 0.01f, 0.5f, 1, 0, 298.0f, 296.0f, 1};
        request.owners[2].active = 0;
        request.owners[3] = {70.0f, 120.0f, 1.2f, 9.0f, 0.01f, 0.5f, 1, 1, 298.0f, 296.0f, 1};
        request.set_view();
    }
    const backend::OwnedTurbidState& radiation() const { return states.resolve(token, domains); }

    struct Device {
        std::vector<float> state;
        std::vector<uint32_t> status;
        std::vector<uint8_t> formulations;
        std::vector<backend::TurbidAggregationGroup> moments;
    };
    // Takes the owners from the request's vector, not from its view, so an edit made after
    // construction reaches the kernel. The iteration limit is a parameter so that a test can set
    // it to 0.
    Device run(int32_t max_iterations) const {
        const auto in = on_device(test::state_planes(radiation()));
        const auto offsets = on_device(resident.accepted.owner_offsets);
        // -7 is the marker: a plane that still holds it was not written.
        auto out = on_device(std::vector<float>(32 * n, -7.0f));
        auto status = on_device(std::vector<uint32_t>(n, 0));
        Device d;
        // The moments are returned, one group per owner, while the formulation codes come back
        // through d.formulations.
        d.moments = backend::assemble_turbid_static_physiology_optix(
            {address(in), address(offsets), address(out), address(status)}, static_cast<uint32_t>(n), request.owners,
            request.co2, request.relative_humidity, request.pressure, request.oxygen, request.vapor_pressure,
            max_iterations, request.view.tolerance, d.formulations, {TurbidStateField::kAn, TurbidStateField::kPhiF});
        d.state = on_host(out);
        d.status = on_host(status);
        return d;
    }
};

TEST_F(TurbidStaticPhysiologyKernels, LeavesEqualTheProcessorsBitForBit) {
    Physiology p;
    const Physiology::Device d = p.run(static_cast<int32_t>(p.request.view.max_iterations));
    backend::TurbidStaticPhysiologyAssembly a{p.request.view, p.radiation(), p.n, {}, {}};
    // Owner of each of the 12 samples, three in a row per owner.
    a.owner_of = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
    // The in-order run writes into these arrays, so they must have n entries before it starts.
    a.candidate.sunlit = backend::zero_conditional_state(p.n);
    a.candidate.shaded = backend::zero_conditional_state(p.n);
    backend::run_turbid_static_physiology_in_order(a);
    const std::size_t n = p.n;
    for (std::size_t i = 0; i < n; ++i) {
        const bool active = i / 3 != 2;
        // Fields 6 to 10 are the ones the kernel computes. Field 6 is written for the inactive
        // owner too, so it is compared for every sample; the other four keep the marker there.
        for (std::size_t f : {6u, 7u, 8u, 9u, 10u}) {
            if (!active && f != 6) {
                EXPECT_EQ(d.state[(1 + f) * n + i], -7.0f) << i << " " << f;  // inactive: untouched
                continue;
            }
            EXPECT_TRUE(same_bits(d.state[(1 + f) * n + i], a.candidate.sunlit.fields[f][i])) << i << " " << f;
            EXPECT_TRUE(same_bits(d.state[(16 + f) * n + i], a.candidate.shaded.fields[f][i])) << i << " " << f;
        }
        const uint32_t expected = (a.candidate.sunlit.converged[i] != 0 ? 1u : 0u) |
                                  (a.candidate.shaded.converged[i] != 0 ? 2u : 0u);
        EXPECT_EQ(d.status[i], expected) << i;
        // Copied from the radiation state: p_sun, fields 0 to 3 and 14 of both leaf classes, and
        // the weights. These 12 planes, the 10 computed and the 10 untouched below make up all 32.
        for (const uint32_t carried : {0u, 1u, 2u, 3u, 4u, 15u, 16u, 17u, 18u, 19u, 30u, 31u})
            EXPECT_EQ(d.state[carried * n + i], test::state_planes(p.radiation())[carried * n + i]);
        for (const uint32_t untouched : {5u, 6u, 12u, 13u, 14u, 20u, 21u, 27u, 28u, 29u})
            EXPECT_EQ(d.state[untouched * n + i], -7.0f);
    }
    // Without fluorescence the Jmax leaves yield no phi_f.
    for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(d.state[(1 + 10) * n + i], 0.0f);
    // One code per owner; the inactive owner reports 0.
    EXPECT_EQ(d.formulations, (std::vector<uint8_t>{0, 1, 0, 1}));
    ASSERT_EQ(d.moments.size(), 4u);
    // Owner 2 is inactive, yet its three samples all count as converged, so an inactive owner does
    // not look like a failed solve.
    EXPECT_EQ(d.moments[2].converged, 3u);
}

TEST_F(TurbidStaticPhysiologyKernels, NoIterationsGiveMinusRdUnconverged) {
    Physiology p;
    // With a limit of 0 the solver takes no step, so the samples of owner 1 keep their starting
    // value and neither convergence bit is set.
    const Physiology::Device d = p.run(0);
    const std::size_t n = p.n;
    for (std::size_t i = 3; i < 6; ++i) {
        EXPECT_EQ(d.status[i], 0u) << i;
        EXPECT_LT(d.state[(1 + 7) * n + i], 0.0f) << i;  // An = -Rd at the leaf temperature
    }
    EXPECT_EQ(d.moments[1].converged, 0u);
}

TEST_F(TurbidStaticPhysiologyKernels, AFormulationCodeOf2IsRefusedAfterTheLaunch) {
    Physiology p;
    // Set after construction, and still seen because run passes the owners directly.
    p.request.owners[1].formulation = 2;
    try {
        p.run(100);
        FAIL() << "no refusal";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "OptiX static physiology native formulation identity mismatch. No fallback was performed.");
    }
    // The exception leaves run while its device buffers are in scope; unwinding must have freed
    // them all, along with any the call made itself.
    EXPECT_EQ(cuda::emulation::live_allocations(), 0u);
}

}  // namespace
