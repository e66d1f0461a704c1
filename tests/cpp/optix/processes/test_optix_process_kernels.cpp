// The process kernels on the emulated device: the physiology workspace keeps
// the shape and mode of its first execution, the physiology solve returns
// the leaf outputs only on request, and every failed allocation of a process
// is reported with its step and leaves nothing allocated.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../common/process/energy_balance_request_fixture.h"
#include "../../common/process/physiology_leaf_outputs.h"
#include "../../common/process/physiology_request_fixture.h"
#include "common/process/sif/mesh_sif_source_assembly.h"
#include "common/process/sif/sif_source_assembly.h"
#include "optix/device/cuda_emulation.h"
#include "optix/kernels/processes/processes.h"
#include "optix/kernels/processes/sif_process.h"
#include "optix/kernels/processes/sif_source_assembly.h"
#include "optix/processes/optix_process_backend.h"
#include "optix/processes/optix_processes.h"
#include "tests/cpp/optix/emulated_device_test.h"
#include "tests/cpp/optix/simulator/simulator_fixture.h"

namespace {

using namespace tarn;
using optix::kernels::PhysiologyDeviceWorkspace;
using test::PhysiologyRequest;

class OptixProcessKernels : public test::EmulatedDeviceTest {};

// An empty string means that nothing was thrown, which the allocation test uses as its signal to
// stop. Exceptions not derived from std::exception pass through.
std::string thrown(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Makes room for the outputs before execute is called, one value an element. The four
// energy-balance outputs are sized only in the dynamic mode and stay empty for a leaf-only
// request.
backend::PhysiologyResult sized(const backend::PhysiologyRequestView& v) {
    backend::PhysiologyResult r;
    const auto n = static_cast<std::size_t>(v.n_elements);
    for (auto* c : {&r.an, &r.gs, &r.ci, &r.phi_f}) c->resize(n);
    r.converged.resize(n);
    if (v.dynamic_energy_balance)
        for (auto* c : {&r.temperature, &r.net_radiation, &r.sensible_heat, &r.latent_heat}) c->resize(n);
    return r;
}

TEST_F(OptixProcessKernels, PhysiologyWorkspaceKeepsTheShapeAndModeOfItsFirstExecution) {
    PhysiologyRequest first(3, 2, true);
    // The 6 is 3 elements times 2 bands, matching the request above.
    PhysiologyDeviceWorkspace workspace(3, 6);
    backend::PhysiologyResult r = sized(first.view);
    workspace.execute(first.view, r);
    // A copy, because the second execution writes into the same result.
    const std::vector<float> an = r.an;

    // The per-element parameters are those of the first execution.
    PhysiologyRequest changed(3, 2, true);
    // Only the CO2 values change while shape and mode stay the same, so this request is accepted;
    // equal `an` values then show that the new CO2 had no effect.
    changed.co2.assign(3, 800.0f);
    workspace.execute(changed.view, r);
    EXPECT_EQ(r.an, an);

    // Each request departs from the workspace in one respect only: 4 elements instead of 3, 3
    // bands instead of 2, or the other mode. leaf_only keeps the 3 by 2 shape so that the mode
    // check is what rejects it, not the shape check.
    PhysiologyRequest more(4, 2, true), banded(3, 3, true), leaf_only(3, 2, false);
    const struct {
        const char* name;
        const PhysiologyRequest& request;
        const char* message;
    } rows[] = {
        {"more elements", more, "physiology workspace shape does not match request"},
        {"more bands", banded, "physiology workspace shape does not match request"},
        {"another mode", leaf_only, "physiology workspace cannot change energy-balance mode"},
    };
    for (const auto& row : rows) {
        // Sized for the row's own request, so that the mismatch with the workspace is the only
        // thing to reject.
        backend::PhysiologyResult other = sized(row.request.view);
        EXPECT_EQ(thrown([&] { workspace.execute(row.request.view, other); }), row.message) << row.name;
    }
}

// Uses the simulator fixture because solve_physiology takes a simulator, unlike the kernels above,
// which are called directly.
class OptixPhysiologySolve : public test::SimulatorTest {};

// The leaf outputs come back only when the request asks for them.
TEST_F(OptixPhysiologySolve, LeafOutputsAreReturnedOnlyWhenAskedFor) {
    test::expect_leaf_outputs_on_request(
        [&](const backend::PhysiologyRequestView& v) { return optix::solve_physiology(simulator(), v); });
}

// One element, one band each way; one sample of one instance.
struct SmallSifRequests {
    // With every count at 1, each index array needs just the entry 0, and one-element vectors can
    // serve several fields at once.
    std::vector<int32_t> slots{0}, ids{0}, selected{0}, grid{1, 1, 1};
    std::vector<float> one{1.0f}, half{0.5f}, position{0.5f, 0.5f, 0.5f}, normal{0.0f, 0.0f, 1.0f};
    // The box runs from 0 to 1 on each axis and the grid has 1 by 1 by 1 cells, so the sample at
    // (0.5, 0.5, 0.5) falls inside the only cell.
    std::vector<float> lo{0.0f, 0.0f, 0.0f}, hi{1.0f, 1.0f, 1.0f};

    backend::MeshSifSourceAssemblyRequestView mesh() const {
        backend::MeshSifSourceAssemblyRequestView v;
        v.n_elements = v.n_materials = v.n_excitation_bands = v.n_emission_bands = 1;
        v.material_slots = test::buffer_of(slots);
        v.phi_f = v.apar_top = v.apar_bottom = test::buffer_of(half);
        // One material with one excitation and one emission band needs 1 * 1 * 1 = 1 matrix entry
        // each way.
        v.forward_matrices = v.backward_matrices = test::buffer_of(one);
        return v;
    }
    backend::SifProcessRequestView finalization() const {
        backend::SifProcessRequestView v;
        v.n_elements = v.n_bands = v.n_selected_bands = v.n_materials = 1;
        v.absorbed_top = v.absorbed_bottom = v.material_phi_f = test::buffer_of(half);
        v.material_ids = test::buffer_of(ids);
        v.selected_band_indices = test::buffer_of(selected);
        return v;
    }
    backend::SifSourceAssemblyRequestView binning() const {
        backend::SifSourceAssemblyRequestView v;
        v.n_instances = v.n_samples = v.n_bands = v.cell_stride = v.theta_bins = v.phi_bins = 1;
        v.positions = test::buffer_of(position);
        v.normals = test::buffer_of(normal);
        v.instance_ids = test::buffer_of(ids);
        v.grid_dims = test::buffer_of(grid);
        v.source_band_major = v.direct_source_band_major = test::buffer_of(one);
        v.bounds_min = test::buffer_of(lo);
        v.bounds_max = test::buffer_of(hi);
        return v;
    }
};

TEST_F(OptixProcessKernels, EveryFailedAllocationNamesItsStepAndLeavesNothingAllocated) {
    const SmallSifRequests sif;
    PhysiologyRequest physiology(3, 2, true);
    const test::EnergyBalanceRequestFixture energy(4);
    const backend::EnergyBalanceProcessRequestView energy_view = energy.view();
    // One value for each of the 4 elements of the energy request; the same vector serves as all
    // three input fields.
    const std::vector<float> field(4, 300.0f);
    const struct {
        const char* name;
        // The text expected before the colon in the error message. It is compared exactly, so
        // "cudaMalloc(SIF)" and "cudaMalloc SIF" are not interchangeable.
        const char* step;
        // Each call creates its workspace inside the lambda, so that allocations made by the
        // constructor are counted and the destructor has run before live allocations are checked.
        std::function<void()> call;
    } processes[] = {
        {"physiology", "cudaMalloc",
         [&] {
             PhysiologyDeviceWorkspace w(3, 6);
             backend::PhysiologyResult r = sized(physiology.view);
             w.execute(physiology.view, r);
         }},
        {"energy balance", "cudaMalloc",
         [&] { optix::kernels::FixedEnergyDeviceWorkspace(energy_view).run(field, field, field, true); }},
        {"SIF finalisation", "cudaMalloc(SIF)",
         [&] {
             backend::SifProcessResult r;
             for (auto* c : {&r.phi_f, &r.absorbed_top, &r.absorbed_bottom, &r.absorption_partition}) c->resize(1);
             optix::kernels::finalize_sif_elements_optix(sif.finalization(), r);
         }},
        {"SIF binning", "cudaMalloc SIF",
         [&] {
             backend::SifSourceAssemblyResult r = backend::sized_sif_source_assembly_result(sif.binning());
             optix::kernels::assemble_sif_source_optix(sif.binning(), r);
         }},
        {"mesh SIF", "cudaMalloc SIF",
         [&] {
             backend::MeshSifSourceAssemblyResult r = backend::sized_mesh_sif_source_result(sif.mesh());
             optix::kernels::assemble_mesh_sif_source_optix(sif.mesh(), r);
         }},
    };
    const std::string out_of_memory = cuda::error_string(cuda::emulation::kMemoryAllocation);
    for (const auto& p : processes) {
        uint32_t failed = 0;
        // Fails the first allocation, then the second, and so on, until k is past the last one and
        // the call succeeds. A process with 5 allocations fails for k = 1 to 5 and ends the loop
        // at k = 6 with `failed` at 5.
        for (uint32_t k = 1;; ++k) {
            // Each round starts from a clean emulator, so that neither the allocation count nor
            // the armed failure of the previous round carries over.
            cuda::emulation::reset();
            cuda::emulation::fail_allocation(k);
            const std::string message = thrown(p.call);
            // Checked before the break, so the final successful run must free its memory as well.
            EXPECT_EQ(cuda::emulation::live_allocations(), 0u) << p.name << " allocation " << k;
            if (message.empty()) break;
            EXPECT_EQ(message, std::string(p.step) + ": " + out_of_memory) << p.name << " allocation " << k;
            ++failed;
        }
        // Guards against a loop that ends at once because no failure was injected or reported: at
        // least 4 allocations must have failed.
        EXPECT_GT(failed, 3u) << p.name;
    }
}

// A plain TEST, since it only reads constants and needs no device.
TEST(OptixProcessIdentities, ThePlantEnergyBalanceAndSifSourcesHaveFixedDifferentDigests) {
    const std::string identities[] = {optix::kPlantElementsSourceSha256, optix::kEnergyBalanceProcessSourceSha256,
                                      optix::kSifFinalizationSourceSha256};
    for (const std::string& a : identities) {
        // A SHA-256 digest is 32 bytes, which makes 64 hex digits; the next check allows lowercase
        // digits only.
        EXPECT_EQ(a.size(), 64u);
        EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    EXPECT_NE(identities[0], identities[1]);
    EXPECT_NE(identities[0], identities[2]);
    EXPECT_NE(identities[1], identities[2]);
}

}  // namespace
