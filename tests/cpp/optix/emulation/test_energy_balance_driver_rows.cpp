// The energy-balance drivers' scene-level rows in the twin: a scene without
// lookup tables refused after the launch block reached the device, and
// allocation failures that leave nothing behind once the simulator is
// released.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/contract/compiler_field_program_requirements.h"
#include "common/materials/registered_surface_ids.h"
#include "optix/device/cuda_emulation.h"
#include "optix/emulation/twin_device_api.h"
#include "optix/programs/device_api.h"
#include "optix/scene/scene_manager.h"
#include "tests/cpp/embree/scene_test_fixtures.h"
#include "tests/cpp/optix/emulation/twin_build_fixture.h"

namespace {

using namespace tarn;

// Ground and a raised panel, one band.
void describe_panel(optix::SceneManager& s) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.5f});
    // The zero is the material's offset into the spectral table uploaded above, so both meshes
    // reflect 0.5 in the one band.
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_instance(test::add_square_mesh(s, 0.0f, 2.0f, 0), 0, 0, 0, 1);
    s.add_instance(test::add_square_mesh(s, 0.0f, 0.5f, 0), 0, 0, 1, 1);
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x1, false, 1, std::string(64, 'a')));
}

// Turns a call's outcome into text that tests can compare: the exception's message, or the literal
// "no refusal" when the call returns. The allocation test below also uses that literal to end its
// loop, so it must not match a real message.
std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no refusal";
}

class EnergyBalanceDriverRows : public test::TwinBuildTest {
protected:
    void SetUp() override {
        TwinBuildTest::SetUp();
        // The registry is emptied before registering, so a test starts with exactly the programs
        // registered here, whatever ran earlier.
        optix::twin::clear_programs();
        optix::device::register_twin_programs();
    }
    void TearDown() override {
        optix::twin::clear_programs();
        // The simulator goes while the base fixture's own state still stands; the base tear-down
        // comes last.
        simulator_.reset();
        TwinBuildTest::TearDown();
    }
    // The values 12 and 1 matter beyond the run itself: the first test reads both back from the
    // parameter block on the device.
    static requests::EnergyBalanceRequest single_band() {
        requests::EnergyBalanceRequest r;
        r.n_samples = 12;
        r.band_type = 1;
        return r;
    }
};

// Without lookup tables the scene has no launch grid: refused once the
// launch block is on the device, as the block shows.
TEST_F(EnergyBalanceDriverRows, NoGeometryIsRefusedAfterTheParameterUpload) {
    // set_populate_primitive_soa(true) is left out on purpose here; it is the only difference from
    // the scene that the allocation test runs successfully.
    optix::SceneManager scene(*context_);
    describe_panel(scene);
    scene.build();
    EXPECT_EQ(refusal([&] { simulator().run_energy_balance_device(scene, single_band()); }),
              "run_energy_balance: the scene was built without its primitive tables, which the energy balance "
              "reads: call scene.set_populate_primitive_soa(True) before scene.build(), then build it again.");
    // Zeroes differ from both expected values, so a block that never reached the device cannot
    // pass for an uploaded one.
    int32_t block[2] = {0, 0};
    // The two integers sit side by side at this byte offset in the launch block. A change to the
    // layout of the block's earlier members moves them, and the offset must follow.
    cuda::copy_to_host(block, static_cast<const char*>(simulator().buffers().params) + 1368, sizeof(block));
    EXPECT_EQ(block[0], 1);   // band type
    EXPECT_EQ(block[1], 12);  // samples
    EXPECT_TRUE(cuda::emulation::launches().empty());
    requests::EnergyBalanceMultibandRequest r;
    r.n_bands = 1;
    r.n_samples = 2;
    EXPECT_EQ(refusal([&] { simulator().run_energy_balance_multiband(scene, r); }),
              "run_energy_balance_multiband: the scene was built without its primitive tables, which the energy "
              "balance reads: call scene.set_populate_primitive_soa(True) before scene.build(), then build it again.");
    EXPECT_TRUE(cuda::emulation::launches().empty());
}

// Scene-level refusals of both drivers, a scene per row: built first, then
// the multiband driver's field-program contract, which the single-band
// driver does not hold.
TEST_F(EnergyBalanceDriverRows, SceneRowsOfBothDrivers) {
    // Each row is one scene with the message expected from each driver. A null `single` means that
    // the single-band driver must accept the scene.
    const struct {
        const char* name;
        std::function<void(optix::SceneManager&)> make;
        const char* single;
        const char* multiband;
    } rows[] = {
        {"not built", [](optix::SceneManager& s) { describe_panel(s); }, "Scene not built. Call scene.build() first.",
         "Scene not built. Call scene.build() first."},
        {"no requirements",
         [](optix::SceneManager& s) {
             s.set_num_bands(1);
             s.upload_spectral_params({0.5f});
             s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
             s.add_instance(test::add_square_mesh(s, 0.0f, 2.0f, 0), 0, 0, 0, 1);
             // The primitive tables are on, so the missing field requirements are all that is left
             // to refuse.
             s.set_populate_primitive_soa(true);
             s.build();
         },
         nullptr,
         "Field program requirement mismatch: native scene has no compiler Field requirements. No fallback was "
         "performed."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        optix::SceneManager scene(*context_);
        row.make(scene);
        requests::EnergyBalanceMultibandRequest r;
        r.n_bands = 1;
        r.n_samples = 2;
        const std::string single = refusal([&] { simulator().run_energy_balance_device(scene, single_band()); });
        const std::string multiband = refusal([&] { simulator().run_energy_balance_multiband(scene, r); });
        // The null entry is translated to the literal that refusal() returns for a call that went
        // through.
        EXPECT_EQ(single, row.single != nullptr ? row.single : "no refusal");
        EXPECT_EQ(multiband, row.multiband);
    }
}

// Every allocation of a run failing in turn: the CUDA step and the
// runtime's text, and once the simulator is released nothing of the
// failed runs is left on the device.
TEST_F(EnergyBalanceDriverRows, AllocationFailuresLeaveNothingBehind) {
    optix::SceneManager scene(*context_);
    describe_panel(scene);
    scene.set_populate_primitive_soa(true);
    scene.build();
    // Two squares of two triangles each make four primitives, hence four albedos.
    const std::vector<float> albedos(4, 0.3f);
    const std::function<void()> runs[] = {
        [&] {
            requests::EnergyBalanceRequest r = single_band();
            r.sw_albedos = requests::vector_view(albedos.data(), 4);
            simulator().run_energy_balance_device(scene, r);
        },
        [&] {
            requests::EnergyBalanceMultibandRequest r;
            r.n_bands = 1;
            r.n_samples = 2;
            simulator().run_energy_balance_multiband(scene, r);
        },
    };
    // Taken after the scene is built and before this test first calls simulator(), so the count
    // covers what the scene holds and nothing of the simulator.
    const std::size_t before = cuda::emulation::live_allocations();
    for (std::size_t run = 0; run < 2; ++run) {
        int failures = 0;
        // k is the ordinal of the allocation made to fail, starting at the first. The loop has no
        // bound of its own: once k passes the run's last allocation the run succeeds and the break
        // is taken.
        for (uint32_t k = 1;; ++k) {
            SCOPED_TRACE("run " + std::to_string(run) + " allocation " + std::to_string(k));
            cuda::emulation::fail_allocation(k);
            const std::string got = refusal(runs[run]);
            if (got == "no refusal") break;
            ++failures;
            EXPECT_EQ(got.rfind("CUDA: ", 0), 0u) << got;
            // The suffix is 16 characters long, so this compares the end of the message with the
            // runtime's text.
            EXPECT_EQ(got.substr(got.size() - 16), " - out of memory") << got;
            // Dropping the simulator also makes the next round start afresh, so that k counts from
            // the first allocation again rather than from whatever a failed run left cached.
            simulator_.reset();
            EXPECT_EQ(cuda::emulation::live_allocations(), before);
            // Stops the test if the failures never run out.
            ASSERT_LT(k, 200u);
        }
        // Guards against an empty check: a run that made hardly any allocations would otherwise
        // pass without testing much.
        EXPECT_GT(failures, 3);
        // The run that succeeded must give everything back as well.
        simulator_.reset();
        EXPECT_EQ(cuda::emulation::live_allocations(), before);
    }
}

}  // namespace
