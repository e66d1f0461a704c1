// The Vulkan joint solve: uploads, the coupling loop over device passes, the
// final download.
#include "vulkan/processes/vulkan_joint_device_solve.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/process/joint/joint_coupling_loop.h"
#include "common/process/joint/joint_value_columns.h"
#include "common/process/joint/joint_element_branch.h"
#include "common/transport/transport_fault.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/passes/common/pass_barriers.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_descriptor_set.h"
#include "vulkan/passes/turbid_physiology/turbid_sample_pass.h"
#include "vulkan/processes/vulkan_turbid_radiation.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {
namespace {

using backend::JointThermoPhysiologyState;
using backend::OwnedJointThermoPhysiologyRequest;

constexpr uint32_t kBindings = 45;
constexpr uint32_t kColumns = backend::kJointValueColumns;
constexpr uint32_t kStatusWords = 8;  // then three values per element for the worst-element dispatch
constexpr uint32_t kConvergedWord = 3, kFaultWord = 7;
constexpr uint32_t kNoFace = 0xFFFFFFFFu;  // the fault word until the fault dispatches resolve it
enum Binding : uint32_t {
    kElements = 0,
    kValues = 16,
    kSurfaceTop = 17,
    kSurfaceBottom = 18,
    kOwnerOffsets = 22,
    kTerrain = 23,
    kAreas = 24,
    kTransportInstances = 25,
    kPrimitiveTemperature = 26,
    kPrimitiveEmissivity = 27,
    kInstanceRadiance = 28,
    kInstanceEmissivity = 29,
    kInstanceSunlit = 30,
    kInstanceShaded = 31,
    kInstanceSunlitFraction = 32,
    kStatus = 33,
    kFormulation = 42,
};
enum Mode : uint32_t { kPublish = 0, kSolve = 1, kEvaluate = 2, kWorstElements = 4, kFindFault = 5, kResolveFault = 6 };

struct JointPushConstants {
    uint32_t mode, n_elements, n_owners, n_terrain, n_primitives, n_instances, inner_iterations, n_samples;
    float air_temperature, co2, relative_humidity, vapor_pressure, pressure, wind_speed, damping, oxygen;
};
static_assert(sizeof(JointPushConstants) == 64);


float word_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

struct DevicePasses {
    VulkanSceneManager& scene;
    TurbidSamplePass& pass;
    const OwnedJointThermoPhysiologyRequest& r;
    const TurbidLeafRRTGpuRequest& transport;
    JointPushConstants push;
    VulkanJointDeviceWork& work;
    std::vector<const Buffer*> bound;

    // The modes, in order, in one submission, each over its item count.
    void submit(std::initializer_list<std::pair<uint32_t, uint64_t>> modes) {
        const PassDescriptorSet set(pass.pipelines(), bound);
        scene.context().immediate_submit([&](VkCommandBuffer cmd) {
            for (const auto& [mode, items] : modes) {
                push.mode = mode;
                pass.record(cmd, set, push, items);
            }
        });
    }
    // A test's walk failure: its fault word, negated, in the first face's
    // absorbed top, where a walk that could not be followed leaves it.
    void inject_walk_fault(const Buffer& absorbed_top) {
        uint32_t& fault = scene.joint_residency().walk_fault_at_next_pass;
        if (fault == 0) return;
        const float negated = -static_cast<float>(fault);
        uint32_t bits;
        std::memcpy(&bits, &negated, 4);
        fault = 0;
        scene.context().immediate_submit([&](VkCommandBuffer cmd) {
            vkCmdFillBuffer(cmd, absorbed_top.buffer, 0, 4, bits);
            barrier_transfer_to_dispatch(cmd);
        });
    }
    void radiate() {
        submit({{kPublish, r.element_count}});
        const TurbidLeafRRTDeviceResult traced = scene.run_turbid_leaf_rrt_gpu_device(
            transport, {nullptr, nullptr, &pass.slot(kPrimitiveTemperature), &pass.slot(kPrimitiveEmissivity)});
        inject_walk_fault(*traced.absorbed_top);
        bound[kSurfaceTop] = traced.absorbed_top;
        bound[kSurfaceBottom] = traced.absorbed_bottom;
    }
    // The sweep, the worst elements and the radiation passes' first fault,
    // all in the one status record read back; a fault raises as the host
    // pass raises it.
    backend::JointSweepStatus sweep(bool solve) {
        const uint64_t n = r.element_count;
        std::vector<uint32_t> reset(kStatusWords, 0);
        reset[kConvergedWord] = 1;
        reset[kFaultWord] = kNoFace;
        pass.slot(kStatus).upload(reset.data(), reset.size() * 4);
        const uint64_t faces = uint64_t{push.n_primitives} + push.n_samples;
        submit({{solve ? kSolve : kEvaluate, n}, {kWorstElements, n}, {kFindFault, faces}, {kResolveFault, 1}});
        if (solve) ++work.iteration_dispatches;
        std::array<uint32_t, kStatusWords> s{};
        pass.slot(kStatus).download(s.data(), sizeof s);
        ++work.scalar_downloads;
        if (s[kFaultWord] != 0) transport::raise_transport_fault(s[kFaultWord]);
        const auto stable_id = [&](uint32_t word) {
            return word == 0 || word > n ? uint64_t{0} : r.element_table[word - 1].stable_id;
        };
        backend::JointSweepStatus status;
        status.max_temperature_change = word_float(s[0]);
        status.max_energy_residual = word_float(s[1]);
        status.max_physiology_change = word_float(s[2]);
        status.converged = s[kConvergedWord] != 0 ? 1 : 0;
        status.worst_temperature_element = stable_id(s[4]);
        status.worst_energy_element = stable_id(s[5]);
        status.worst_physiology_element = stable_id(s[6]);
        return status;
    }
};

}  // namespace

bool joint_runs_on_device(const OwnedJointThermoPhysiologyRequest& r) {
    for (std::size_t i = 0; i < r.element_count; ++i)
        if (r.elements[i].representation_code == physiology::kJointTurbidOwner) return false;
    return r.element_count != 0;
}

VulkanJointDeviceWork solve_joint_on_vulkan(VulkanSceneManager& scene, const backend::JointRadiationScene& radiation,
                                            const OwnedJointThermoPhysiologyRequest& r,
                                            backend::StagedJointThermoPhysiology& staged) {
    if (!joint_runs_on_device(r))
        throw std::invalid_argument("Vulkan joint device solve takes mesh and terrain elements only");
    const std::size_t n = r.element_count;
    JointThermoPhysiologyState& state = staged.state;
    state = backend::initial_joint_state(r);
    // The seeded sources, checked against the scene by the host rule before any device work.
    backend::publish_joint_thermal_sources({radiation, r, state, staged.publication});
    const backend::JointThermalSourcePublication& seed = staged.publication;
    const std::vector<float> areas = radiation.primitive_areas();
    const backend::JointMeshLongwaveRequest mesh(radiation, r, backend::joint_turbid_thermal_emission(r, state),
                                                 seed.instance_emissivity);
    TurbidLeafRRTGpuRequest transport = turbid_leaf_rrt_gpu_request(mesh.request());
    transport.primitive_temperatures.clear();
    transport.primitive_emissivities.clear();

    TurbidSamplePass& pass = scene.joint_thermo_physiology_pass();
    pass.ensure(scene.trace_shader());
    const auto put = [&](uint32_t binding, const auto& values) {
        if (values.empty())
            pass.grow(binding, 8).zero();
        else
            pass.put(binding, values.data(), values.size());
    };
    std::vector<uint32_t> elements;
    elements.reserve(4 * n);
    for (const physiology::JointElementDescriptor& e : r.element_table)
        elements.insert(elements.end(), {e.representation_code, e.mode_code, e.local_index, e.dynamic ? 1u : 0u});
    put(kElements, elements);
    const std::pair<uint32_t, const std::vector<float>*> inputs[] = {
        {1, &r.emissivity},          {2, &r.sidedness},          {3, &r.sensible_derivative},
        {4, &r.latent_coefficient},  {5, &r.ground_heat},        {6, &r.absorbed_shortwave},
        {7, &r.apar},                {8, &r.leaf_width},         {9, &r.stomata_sides},
        {10, &r.vcmax25},            {11, &r.jmax25},            {12, &r.rd25},
        {13, &r.ball_berry_slope},   {14, &r.ball_berry_intercept}, {15, &r.quantum_yield},
        {34, &r.absorbed_shortwave_sunlit}, {35, &r.absorbed_shortwave_shaded}, {36, &r.apar_sunlit},
        {37, &r.apar_shaded},        {43, &r.ground_heat_fraction}, {44, &r.aerodynamic_resistance},
    };
    for (const auto& [binding, values] : inputs) put(binding, *values);
    std::vector<float> values(kColumns * n, 0.0f);
    const std::pair<uint32_t, const std::vector<float>*> seeds[] = {
        {0, &state.temperature}, {7, &state.sunlit_fraction}, {8, &state.temperature_sunlit},
        {9, &state.temperature_shaded}};
    for (const auto& [column, seeded] : seeds) std::copy(seeded->begin(), seeded->end(), values.begin() + column * n);
    put(kValues, values);
    put(kTerrain, r.terrain_primitive_indices);
    put(kAreas, areas);
    put(kTransportInstances, r.transport_instance_ids);
    put(kPrimitiveTemperature, seed.primitive_temperature);
    put(kPrimitiveEmissivity, seed.primitive_emissivity);
    put(kInstanceRadiance, backend::joint_turbid_thermal_emission(r, state));
    put(kInstanceEmissivity, seed.instance_emissivity);
    put(kInstanceSunlit, seed.instance_temperature_sunlit);
    put(kInstanceShaded, seed.instance_temperature_shaded);
    put(kInstanceSunlitFraction, seed.instance_sunlit_fraction);
    put(kFormulation, std::vector<uint32_t>(r.formulation.begin(), r.formulation.end()));
    pass.grow(kStatus, 4 * (kStatusWords + 3 * n));
    // The turbid bindings no domain fills: placeholders, zero owner offsets.
    for (uint32_t b : {19u, 20u, 21u, uint32_t{kOwnerOffsets}, 38u, 39u, 40u, 41u}) pass.grow(b, 8).zero();
    // Bindings 17 and 18 take the first radiation pass's outputs.
    pass.grow(kSurfaceTop, 4);
    pass.grow(kSurfaceBottom, 4);

    std::vector<const Buffer*> bound(kBindings);
    for (uint32_t b = 0; b < kBindings; ++b) bound[b] = &pass.slot(b);
    const JointPushConstants push{0,
                                  static_cast<uint32_t>(n),
                                  0,
                                  static_cast<uint32_t>(r.terrain_primitive_indices.size()),
                                  static_cast<uint32_t>(radiation.n_primitives),
                                  static_cast<uint32_t>(radiation.n_instances),
                                  static_cast<uint32_t>(backend::kJointBranchIterations),
                                  0,
                                  r.air_temperature,
                                  r.co2,
                                  r.relative_humidity,
                                  r.vapor_pressure,
                                  r.pressure,
                                  r.wind_speed,
                                  r.damping,
                                  r.oxygen};
    VulkanJointDeviceWork work;
    DevicePasses passes{scene, pass, r, transport, push, work, std::move(bound)};
    backend::run_joint_coupling_loop(r, state, passes);

    const std::vector<float> result = download_values<float>(pass.slot(kValues), kColumns * n);
    backend::read_joint_value_columns(result, n, state);
    // The sources the last radiation pass saw, by the host rule the device ran.
    backend::publish_joint_thermal_sources({radiation, r, state, staged.publication});
    return work;
}

TurbidSamplePass& VulkanSceneManager::joint_thermo_physiology_pass() {
    if (!joint_thermo_physiology_)
        joint_thermo_physiology_ = std::make_unique<TurbidSamplePass>(
            context_, "joint thermo-physiology", "joint_thermo_physiology.spv", kBindings, sizeof(JointPushConstants),
            kBindings);
    return *joint_thermo_physiology_;
}

}  // namespace tarn::vulkan
