// The joint solve on the emulated device against the host staging under the
// same fixed radiation: the same iterations, flag, histories and every
// element value bit for bit; a failed device step frees what it allocated.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/process/joint/joint_thermo_physiology_staging.h"
#include "optix/device/cuda_emulation.h"
#include "optix/kernels/joint/joint_device_solve.h"
#include "tests/cpp/optix/emulated_device_test.h"
#include "tests/cpp/optix/kernels/joint/joint_mesh_fixture.h"
#include "tests/cpp/optix/kernels/turbid/turbid_device_state.h"

namespace {

using namespace tarn;
using backend::JointThermoPhysiologyState;
using backend::OwnedJointThermoPhysiologyRequest;
using test::kAreas;
using test::kBottom;
using test::kTop;
using test::FixedRadiation;

class JointDeviceSolve : public test::EmulatedDeviceTest {};

// The size assertion returns from this helper alone, before any index could run past the shorter
// vector; the calling test carries on with its next comparison.
void expect_same_bits(const std::vector<float>& device, const std::vector<float>& host, const std::string& what) {
    ASSERT_EQ(device.size(), host.size()) << what;
    for (std::size_t i = 0; i < host.size(); ++i)
        EXPECT_TRUE(test::same_bits(device[i], host[i])) << what << "[" << i << "]: " << device[i] << " vs " << host[i];
}

TEST_F(JointDeviceSolve, EqualsTheHostStagingBitForBit) {
    // The first row may take up to 20 iterations and must meet the 0.05 tolerance. The second is
    // capped at one iteration with a tolerance of 1e-6, so it ends at the cap with the flag at 0.
    // Both ways out of the loop are thus compared.
    const struct {
        const char* name;
        int32_t max_iterations;
        float convergence_tolerance;
        uint8_t converged;
    } rows[] = {{"converging", 20, 0.05f, 1}, {"one iteration", 1, 1e-6f, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OwnedJointThermoPhysiologyRequest r = test::five_element_joint_request();
        r.max_iterations = row.max_iterations;
        r.convergence_tolerance = row.convergence_tolerance;
        // The fixture took its fingerprint before the limits above were changed, so it is taken
        // again from the request as it will be solved.
        r.environment_fingerprint = backend::joint_environment_fingerprint(r);
        // Built anew for each row, because the host staging works on the state storage held inside
        // it and must not start from the previous row's result.
        FixedRadiation radiation;
        const backend::StagedJointThermoPhysiology host = radiation.host(r);
        const optix::JointDeviceSolve device = radiation.device(r);
        const JointThermoPhysiologyState &h = host.state, &d = device.state;

        // Checked against the row's literal as well as the host's flag, since two solves that
        // agree on the wrong outcome would pass the second check alone.
        EXPECT_EQ(d.converged, row.converged);
        EXPECT_EQ(d.converged, h.converged);
        EXPECT_EQ(d.iterations, h.iterations);
        // Ties the device's count of iteration dispatches to the host's iteration count: one
        // dispatch for each iteration, with none extra after convergence.
        EXPECT_EQ(device.run.iteration_dispatches, h.iterations);
        expect_same_bits(d.temperature_change_history, h.temperature_change_history, "temperature change history");
        expect_same_bits(d.energy_residual_history, h.energy_residual_history, "energy residual history");
        expect_same_bits(d.physiology_change_history, h.physiology_change_history, "physiology change history");
        EXPECT_TRUE(test::same_bits(d.max_energy_residual, h.max_energy_residual));
        EXPECT_EQ(d.formulation_codes, h.formulation_codes);
        // Pointers to members let one loop compare the same column of both states, and the name
        // beside each appears in the failure message. A new per-element column is compared only
        // once it is added here.
        const std::pair<const char*, std::vector<float> JointThermoPhysiologyState::*> columns[] = {
            {"temperature", &JointThermoPhysiologyState::temperature},
            {"an", &JointThermoPhysiologyState::an},
            {"gs", &JointThermoPhysiologyState::gs},
            {"phi_f", &JointThermoPhysiologyState::phi_f},
            {"temperature_sunlit", &JointThermoPhysiologyState::temperature_sunlit},
            {"temperature_shaded", &JointThermoPhysiologyState::temperature_shaded},
            {"gs_shaded", &JointThermoPhysiologyState::gs_shaded},
            {"absorbed_longwave", &JointThermoPhysiologyState::absorbed_longwave},
            {"net_radiation", &JointThermoPhysiologyState::net_radiation},
            {"latent_heat", &JointThermoPhysiologyState::latent_heat},
            {"emitted_longwave", &JointThermoPhysiologyState::emitted_longwave},
            {"primitive_temperature", &JointThermoPhysiologyState::primitive_temperature},
            {"primitive_emissivity", &JointThermoPhysiologyState::primitive_emissivity},
        };
        for (const auto& [name, member] : columns) expect_same_bits(d.*member, h.*member, name);
        expect_same_bits(device.publication.primitive_temperature, host.publication.primitive_temperature,
                         "published primitive temperature");
    }
}

// Every failed allocation, copy or launch names its step and leaves no device array behind.
TEST_F(JointDeviceSolve, FailedStepsFreeEverything) {
    const OwnedJointThermoPhysiologyRequest r = test::five_element_joint_request();
    FixedRadiation radiation;
    // Taken after the radiation is constructed, because its top and bottom longwave are device
    // buffers that outlive each solve and belong in the baseline.
    const std::size_t live = cuda::emulation::live_allocations();
    enum Kind { kAllocation, kCopy, kLaunch };
    // The number k selects which call of its kind fails, and the name is the step expected to
    // report it: allocation 1 is the staged primitive temperature, allocation 3 the elements.
    // Adding or reordering allocations, copies or launches in the solve shifts these pairs, so the
    // rows must follow.
    const struct {
        Kind kind;
        uint32_t k;
        const char* step;
    } rows[] = {
        {kAllocation, 1, "joint staged primitive temperature"},
        {kAllocation, 3, "joint elements"},
        {kCopy, 5, "joint media"},
        {kLaunch, 2, "joint solve launch"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.step);
        // Armed just before the solve, so the fixture's own uploads cannot use up the failure.
        if (row.kind == kAllocation)
            cuda::emulation::fail_allocation(row.k);
        else if (row.kind == kCopy)
            cuda::emulation::fail_copy(row.k);
        else
            cuda::emulation::fail_launch(row.k);
        try {
            radiation.device(r);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // Searching backwards from position 0 can match only at the start, so this checks the
            // step name and colon as a prefix and leaves the rest of the message free.
            EXPECT_EQ(std::string(e.what()).rfind(std::string(row.step) + ": ", 0), 0u) << e.what();
        }
        // By now the exception has unwound the solve, so a count above the baseline means an array
        // outlived it.
        EXPECT_EQ(cuda::emulation::live_allocations(), live);
    }
    // After four failed solves the same request and radiation still converge, so no failure stays
    // armed and nothing left over disturbs a later run.
    EXPECT_EQ(radiation.device(r).state.converged, 1);
}

// The test hook fails the third non-empty thermal source upload once.
TEST_F(JointDeviceSolve, ThermalAllocationHookFailsTheThirdBufferOnce) {
    const OwnedJointThermoPhysiologyRequest r = test::five_element_joint_request();
    FixedRadiation radiation(2);
    // The solve receives a pointer to this counter and changes it in place, which is why it can be
    // read back below.
    radiation.thermal_allocation_failure = 3;
    const std::size_t live = cuda::emulation::live_allocations();
    const uint64_t allocations = cuda::emulation::counters().allocations;
    try {
        radiation.device(r);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Injected OptiX joint thermal staged allocation failure");
    }
    // With the counter at 3, two buffers are allocated and the third is stopped before it adds to
    // the count, giving a difference of 2.
    EXPECT_EQ(cuda::emulation::counters().allocations - allocations, 2u);
    EXPECT_EQ(cuda::emulation::live_allocations(), live);
    // The counter has run down to zero, which leaves the hook idle, so the next solve through the
    // same radiation completes.
    EXPECT_EQ(radiation.thermal_allocation_failure, 0u);
    EXPECT_EQ(radiation.device(r).state.converged, 1);
}

// Turbid owners the device solve cannot serve are refused before any device
// array is allocated: owners of two domains, a zero domain (wherever it
// stands), and a domain without resident device buffers.
TEST_F(JointDeviceSolve, TurbidOwnersWithoutResidentDomainAreRefusedFirst) {
    // The rows also fix the order of the checks. The pairs 7, 0 and 0, 7 differ as well, yet must
    // report the missing domain rather than two domains. Only 7, 7 passes both checks and reaches
    // the one for resident buffers.
    const struct {
        uint64_t first_domain, second_domain;
        const char* message;
    } cases[] = {
        {7, 8, "OptiX joint_thermo_physiology currently requires one resident Turbid domain. No fallback was "
               "performed."},
        {7, 0, "OptiX joint_thermo_physiology requires a resident Turbid domain. No fallback was performed."},
        {0, 7, "OptiX joint_thermo_physiology requires a resident Turbid domain. No fallback was performed."},
        {7, 7, "OptiX joint_thermo_physiology requires resident radiation device buffers. No fallback was performed."},
    };
    for (const auto& c : cases) {
        OwnedJointThermoPhysiologyRequest r = test::joint_request(
            {test::joint_surface(1, physiology::kJointTurbidOwner, 0), test::joint_surface(2, physiology::kJointTurbidOwner, 1)});
        r.domain_ids = {c.first_domain, c.second_domain};
        r.transport_instance_ids = {0, 1};
        FixedRadiation radiation(2);
        // Read after the radiation has uploaded its own arrays, so that only the solve can move
        // it.
        const uint64_t allocations = cuda::emulation::counters().allocations;
        try {
            radiation.device(r);
            ADD_FAILURE() << c.message;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // This compares the running total of allocations, not the live ones, so an array allocated
        // and freed again before the refusal would also fail the test.
        EXPECT_EQ(cuda::emulation::counters().allocations, allocations) << c.message;
    }
}

}  // namespace
