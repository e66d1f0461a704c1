// The Vulkan joint solve: uploads, the coupling loop over device passes, the
// final download.
#include "vulkan/processes/vulkan_joint_device_solve.h"

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/process/joint/joint_coupling_loop.h"
#include "common/process/joint/joint_value_columns.h"
#include "common/process/joint/joint_element_branch.h"
#include "common/transport/transport_fault.h"
#include "common/turbid/processes/turbid_radiation_transport.h"
#include "common/turbid/turbid_state_packing.h"
#include "common/validation/request_validators.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/passes/common/pass_barriers.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_descriptor_set.h"
#include "vulkan/passes/turbid_physiology/turbid_sample_pass.h"
#include "vulkan/processes/vulkan_turbid_radiation.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "vulkan/turbid/turbid_resident_buffer.h"
#include "vulkan/turbid/turbid_state_buffers.h"

namespace tarn::vulkan {
namespace {

using backend::JointThermoPhysiologyState;
using backend::OwnedJointThermoPhysiologyRequest;

// Bindings run from 0 to 44. Those without a name in Binding are the request's per-element
// columns, which solve_joint_on_vulkan uploads by number.
constexpr uint32_t kBindings = 45;
constexpr uint32_t kColumns = backend::kJointValueColumns;
constexpr uint32_t kStatusWords = 8;  // then three values per element for the worst-element dispatch
// Of the other status words, sweep reads 0 to 2 as the float bits of the three maxima and 4 to 6
// as one-based numbers of the worst elements.
constexpr uint32_t kConvergedWord = 3, kFaultWord = 7;
constexpr uint32_t kNoFace = 0xFFFFFFFFu;  // the fault word until the fault dispatches resolve it
enum Binding : uint32_t {
    kElements = 0,
    kValues = 16,
    kSurfaceTop = 17,
    kSurfaceBottom = 18,
    kLeafTop = 19,
    kLeafBottom = 20,
    kSamples = 21,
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
    kRadiationValues = 38,
    kOwnerElements = 39,
    kStagedState = 40,
    kStagedConvergence = 41,
    kFormulation = 42,
};
// The step a dispatch takes, written into the push constants by submit. The shader receives the
// plain number, so reordering the enumerators changes what each dispatch does.
enum Mode : uint32_t { kPublish, kSolve, kEvaluate, kStageTurbid, kWorstElements, kFindFault, kResolveFault };
constexpr const char* kPassName = "joint thermo-physiology";

// Eight 32-bit integers followed by eight floats, 16 times 4 or 64 bytes. The record is filled by
// position in solve_joint_on_vulkan, so a moved field has to move there too.
struct JointPushConstants {
    uint32_t mode, n_elements, n_owners, n_terrain, n_primitives, n_instances, inner_iterations, n_samples;
    float air_temperature, co2, relative_humidity, vapor_pressure, pressure, wind_speed, damping, oxygen;
};
static_assert(sizeof(JointPushConstants) == 64);


// Reinterprets the bits rather than converting the number: 0x3F800000 gives 1.0. Copying with
// memcpy keeps this within the aliasing rules.
float word_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

[[noreturn]] void refuse(const char* message) { throw std::runtime_error(message); }

// The request's turbid domain on the device: its committed samples, the
// values of its current radiation state and the owners' leaf transport over
// the samples (the host rule's owners, media and instances). Refuses before
// any Buffer.
struct DeviceDomain {
    DeviceDomain(const VulkanSceneManager& scene, const backend::JointRadiationScene& radiation,
                 const OwnedJointThermoPhysiologyRequest& r, uint64_t domain)
        : id(domain), longwave(radiation, r, domain), settings(turbid_leaf_rrt_gpu_request(longwave.request())) {
        buffers = scene.turbid_domain_buffers(domain);
        if (buffers == nullptr || buffers->samples == nullptr || buffers->owner_offsets == nullptr)
            refuse("Vulkan joint_thermo_physiology requires resident Turbid sample buffers. "
                   "No fallback was performed.");
        const turbid::TurbidLeafAreaSampleSet& set = radiation.turbid_domains.resident(domain).accepted;
        // Tested before the casts that narrow the count to the 32 bits the push constants carry.
        backend::require_native_index(set.samples.size(), "joint Turbid sample");
        samples = static_cast<uint32_t>(set.samples.size());
        owners = static_cast<uint32_t>(set.owners.size());
        // The staging found the domain's current state to be a radiation state.
        const backend::TurbidStateStorage& states = scene.turbid_residency().states;
        const TurbidStateBuffers* current = scene.turbid_state_buffers(states.domain_index.at(domain));
        if (current == nullptr || current->values == nullptr)
            refuse("Vulkan joint Turbid state requires resident radiation device values. No fallback was performed.");
        // Borrowed from the scene's current state, which therefore has to stay in place until the
        // solve is done.
        radiation_values = current->values.get();
        const backend::JointDomainLongwaveRequest::Owners& o = longwave.owners();
        // Filled by position. The last expanded offset serves as the total length: offsets 0, 3, 5
        // give 5. Calling back() requires at least one offset.
        transport = {o.medium_ids,
                     o.instance_ids,
                     o.active_offsets,
                     o.active_medium_ids,
                     o.active_instance_ids,
                     o.expanded_offsets,
                     static_cast<uint64_t>(o.expanded_offsets.back()),
                     settings.medium_reflectance,
                     settings.medium_back_reflectance,
                     settings.medium_transmittance,
                     settings.sky_diffuse_radiance};
    }

    uint64_t id;
    // Declared ahead of settings because members are initialised in declaration order and settings
    // is built from longwave.request().
    backend::JointDomainLongwaveRequest longwave;
    TurbidLeafRRTGpuRequest settings;
    backend::TurbidRadiationOwnerTransport transport;
    const TurbidDomainBuffers* buffers = nullptr;
    const Buffer* radiation_values = nullptr;
    uint32_t samples = 0, owners = 0;
};

// The device steps that run_joint_coupling_loop drives. radiate publishes the sources and puts the
// traced fluxes into bound; sweep then reads them through that table, so a radiate has to come
// before the first sweep. The request, the pass and the counters are references and must outlive
// this object.
struct DevicePasses {
    VulkanSceneManager& scene;
    TurbidSamplePass& pass;
    const OwnedJointThermoPhysiologyRequest& r;
    const TurbidLeafRRTGpuRequest& mesh_transport;
    const DeviceDomain* domain;  // null without turbid owners
    JointPushConstants push;
    VulkanJointDeviceWork& work;
    // One borrowed buffer per binding number. radiate replaces the absorbed-flux entries while the
    // loop runs.
    std::vector<const Buffer*> bound;

    // The modes, in order, in one submission, each over its item count.
    void submit(std::initializer_list<std::pair<uint32_t, uint64_t>> modes) {
        // Made anew for each submission, because bound may have changed since the last one.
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
        // A reference into the scene's residency, so clearing it below makes the fault strike one
        // pass only. Zero means none is pending.
        uint32_t& fault = scene.joint_residency().walk_fault_at_next_pass;
        if (fault == 0) return;
        const float negated = -static_cast<float>(fault);
        uint32_t bits;
        // The fill command takes a raw 32-bit word, so the float's bits are handed over: fault 5
        // becomes -5.0, written as 0xC0A00000.
        std::memcpy(&bits, &negated, 4);
        fault = 0;
        scene.context().immediate_submit([&](VkCommandBuffer cmd) {
            vkCmdFillBuffer(cmd, absorbed_top.buffer, 0, 4, bits);
            // Orders the fill before the dispatch that reads the absorbed values; without it the
            // sweep could miss the injected word.
            barrier_transfer_to_dispatch(cmd);
        });
    }
    // The sources of the current temperatures, then the leaf transport from
    // every primitive's centroid and over the domain's samples, both
    // reading them.
    void radiate() {
        submit({{kPublish, r.element_count}});
        // The order is instance radiance, instance emissivity, primitive temperature, primitive
        // emissivity. The resident call below passes the same four in the same order.
        const std::array<const Buffer*, 4> sources = {&pass.slot(kInstanceRadiance), &pass.slot(kInstanceEmissivity),
                                                      &pass.slot(kPrimitiveTemperature),
                                                      &pass.slot(kPrimitiveEmissivity)};
        const TurbidLeafRRTDeviceResult traced = scene.run_turbid_leaf_rrt_gpu_device(mesh_transport, sources);
        inject_walk_fault(*traced.absorbed_top);
        // Taken from each trace's own result, so the next submission binds the buffers that trace
        // wrote.
        bound[kSurfaceTop] = traced.absorbed_top;
        bound[kSurfaceBottom] = traced.absorbed_bottom;
        // Without a domain the leaf bindings keep the zeroed placeholders from the setup.
        if (domain == nullptr) return;
        const TurbidLeafRRTDeviceResult leaves = scene.run_turbid_leaf_rrt_gpu_resident(
            domain->settings, {domain->buffers->samples.get(), domain->buffers->owner_offsets.get(), &domain->transport,
                               domain->samples, domain->owners, sources[0], sources[1], sources[2], sources[3]});
        bound[kLeafTop] = leaves.absorbed_top;
        bound[kLeafBottom] = leaves.absorbed_bottom;
    }
    // The sweep, the worst elements and the radiation passes' first fault,
    // all in the one status record read back; a fault raises as the host
    // pass raises it.
    backend::JointSweepStatus sweep(bool solve) {
        const uint64_t n = r.element_count;
        std::vector<uint32_t> reset(kStatusWords, 0);
        reset[kConvergedWord] = 1;
        // Zero is the value that means no fault once kResolveFault has run. Leaving out that
        // dispatch would leave this marker in place and raise a fault below.
        reset[kFaultWord] = kNoFace;
        // Resets the first 32 bytes only; the three values per element behind them are left as
        // they are.
        pass.slot(kStatus).upload(reset.data(), reset.size() * 4);
        // The fault search runs over the primitives and then the samples: 10 primitives and 4
        // samples give 14 faces. Without a domain n_samples is 0.
        const uint64_t faces = uint64_t{push.n_primitives} + push.n_samples;
        // The order matters: the worst elements are looked up after the sweep, and the fault is
        // resolved after the search over the faces.
        submit({{solve ? kSolve : kEvaluate, n}, {kWorstElements, n}, {kFindFault, faces}, {kResolveFault, 1}});
        // Evaluating sweeps are left out of this count, while the download below is counted for
        // both kinds.
        if (solve) ++work.iteration_dispatches;
        std::array<uint32_t, kStatusWords> s{};
        pass.slot(kStatus).download(s.data(), sizeof s);
        ++work.scalar_downloads;
        // Raised before the maxima are used, since values swept from a failed walk say nothing
        // about convergence.
        if (s[kFaultWord] != 0) transport::raise_transport_fault(s[kFaultWord]);
        // The device numbers elements from one: 3 names element_table[2], and 0 means no element.
        // A number above n also gives 0 instead of reading past the table.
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

// The host seeds the state and its sources, the request is uploaded and bound, and the loop then
// runs on the device. Afterwards the values are read back into staged.state and the sources are
// published once more from that final state.
VulkanJointDeviceWork solve_joint_on_vulkan(VulkanSceneManager& scene, const backend::JointRadiationScene& radiation,
                                            const OwnedJointThermoPhysiologyRequest& r,
                                            backend::StagedJointThermoPhysiology& staged) {
    // The sweep reads one domain's samples.
    const uint64_t domain_id = backend::joint_single_turbid_domain(r, "Vulkan joint_thermo_physiology");
    // Domain id 0 stands for a request without turbid owners. The optional then stays empty, and
    // the branches on it below fall back to placeholders and zero counts.
    std::optional<DeviceDomain> domain;
    if (domain_id != 0) domain.emplace(scene, radiation, r, domain_id);
    const std::size_t n = r.element_count;
    JointThermoPhysiologyState& state = staged.state;
    state = backend::initial_joint_state(r);
    // The seeded sources, checked against the scene by the host rule before any device work.
    backend::publish_joint_thermal_sources({radiation, r, state, staged.publication});
    const backend::JointThermalSourcePublication& seed = staged.publication;
    const std::vector<float> areas = radiation.primitive_areas();
    const backend::JointMeshLongwaveRequest mesh(radiation, r, backend::joint_turbid_thermal_emission(r, state),
                                                 seed.instance_emissivity);
    TurbidLeafRRTGpuRequest mesh_transport = turbid_leaf_rrt_gpu_request(mesh.request());
    // The device trace takes temperatures and emissivities from the source buffers that radiate
    // passes in, so the host copies are dropped.
    mesh_transport.primitive_temperatures.clear();
    mesh_transport.primitive_emissivities.clear();

    // The pass belongs to the scene and outlives this solve, so its slots may still hold an
    // earlier request; the inputs are all put again below.
    TurbidSamplePass& pass = scene.joint_thermo_physiology_pass();
    pass.ensure(scene.trace_shader());
    // An empty vector still needs something behind its binding, and Vulkan allows no buffer of
    // size zero, so it gets 8 zeroed bytes.
    const auto put = [&](uint32_t binding, const auto& values) {
        if (values.empty())
            pass.grow(binding, 8).zero();
        else
            pass.put(binding, values.data(), values.size());
    };
    // Four words per element: representation, mode, local index and the dynamic flag as 0 or 1.
    // Element 2 starts at word 8.
    std::vector<uint32_t> elements;
    elements.reserve(4 * n);
    for (const physiology::JointElementDescriptor& e : r.element_table)
        elements.insert(elements.end(), {e.representation_code, e.mode_code, e.local_index, e.dynamic ? 1u : 0u});
    put(kElements, elements);
    // Keyed by binding number, so the order of the rows does not matter but each number does.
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
    // Stored column by column: the value of element e in column c sits at c * n + e, so with 4
    // elements column 7 starts at 28. Columns that are not seeded start at zero.
    std::vector<float> values(kColumns * n, 0.0f);
    const std::pair<uint32_t, const std::vector<float>*> seeds[] = {
        {0, &state.temperature}, {7, &state.sunlit_fraction}, {8, &state.temperature_sunlit},
        {9, &state.temperature_shaded}};
    // Each seeded vector has to hold n values; a longer one would run into the next column.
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
    // The header words and three values per element, 4 bytes each: 100 elements need 4 * (8 + 300)
    // = 1232 bytes.
    pass.grow(kStatus, 4 * (kStatusWords + 3 * n));
    // The turbid bindings no domain fills: placeholders, zero owner offsets.
    for (uint32_t b : {19u, 20u, 21u, uint32_t{kOwnerOffsets}, 38u, 39u, 40u, 41u}) pass.grow(b, 8).zero();
    // Bindings 17 and 18 take the first radiation pass's outputs.
    pass.grow(kSurfaceTop, 4);
    pass.grow(kSurfaceBottom, 4);

    // The table starts with the pass's own slots. With a domain, five entries are redirected below
    // to the domain's samples, offsets and radiation values and to the two staged buffers.
    std::vector<const Buffer*> bound(kBindings);
    for (uint32_t b = 0; b < kBindings; ++b) bound[b] = &pass.slot(b);
    // A converged run writes the domain's static-physiology state into these.
    std::shared_ptr<Buffer> staged_state, staged_convergence;
    if (domain) {
        const uint64_t samples = domain->samples;
        // Held by shared pointers so that the staged result can keep them after this function
        // returns. If the run does not converge, they are not handed on.
        staged_state =
            make_turbid_staged_buffer(scene.context(), uint64_t{kTurbidStateChannels} * 4 * samples, kPassName);
        staged_convergence = make_turbid_staged_buffer(scene.context(), 4 * samples, kPassName);
        put(kOwnerElements, domain->longwave.owners().elements);
        bound[kSamples] = domain->buffers->samples.get();
        bound[kOwnerOffsets] = domain->buffers->owner_offsets.get();
        bound[kRadiationValues] = domain->radiation_values;
        bound[kStagedState] = staged_state.get();
        bound[kStagedConvergence] = staged_convergence.get();
    }
    // The leading 0 is a placeholder, as submit sets the mode for each dispatch.
    const JointPushConstants push{0,
                                  static_cast<uint32_t>(n),
                                  domain ? domain->owners : 0,
                                  static_cast<uint32_t>(r.terrain_primitive_indices.size()),
                                  static_cast<uint32_t>(radiation.n_primitives),
                                  static_cast<uint32_t>(radiation.n_instances),
                                  static_cast<uint32_t>(backend::kJointBranchIterations),
                                  domain ? domain->samples : 0,
                                  r.air_temperature,
                                  r.co2,
                                  r.relative_humidity,
                                  r.vapor_pressure,
                                  r.pressure,
                                  r.wind_speed,
                                  r.damping,
                                  r.oxygen};
    VulkanJointDeviceWork work;
    // The push record is copied and the binding table moved in, while work is passed by reference
    // so that the counts end up in the value returned here.
    DevicePasses passes{scene, pass, r, mesh_transport, domain ? &*domain : nullptr, push, work, std::move(bound)};
    backend::run_joint_coupling_loop(r, state, passes);
    if (domain && state.converged != 0) {
        // The state stays on the device for the commit; the staging keeps its host copy.
        const uint64_t samples = domain->samples;
        // This dispatch fills the two staged buffers, so it has to come before the downloads
        // below.
        passes.submit({{kStageTurbid, samples}});
        backend::JointAssembledTurbidState& assembled = staged.assembled.emplace_back();
        assembled.domain = domain->id;
        assembled.planes = download_values<float>(*staged_state, uint64_t{kTurbidStateChannels} * samples);
        assembled.flags = download_values<uint32_t>(*staged_convergence, samples);
        assembled.device.kind = backend::TurbidStagedDeviceKind::kStateAndFlags;
        // The buffers are shared with the staging here, so a commit can take them over without
        // uploading the host copy.
        assembled.device.buffers =
            std::make_unique<TurbidStateBuffers>(scene.context(), staged_state, staged_convergence);
    }

    // The loop steers by status records alone; temperatures and the other columns reach the host
    // only with this download.
    const std::vector<float> result = download_values<float>(pass.slot(kValues), kColumns * n);
    backend::read_joint_value_columns(result, n, state);
    // The sources the last radiation pass saw, by the host rule the device ran.
    backend::publish_joint_thermal_sources({radiation, r, state, staged.publication});
    return work;
}

// Created on first use and kept by the scene, so later solves reuse the same pass and slots. The
// push constant size comes from the struct and follows it when a field is added.
TurbidSamplePass& VulkanSceneManager::joint_thermo_physiology_pass() {
    if (!joint_thermo_physiology_)
        joint_thermo_physiology_ = std::make_unique<TurbidSamplePass>(
            context_, "joint thermo-physiology", "joint_thermo_physiology.spv", kBindings, sizeof(JointPushConstants),
            kBindings);
    return *joint_thermo_physiology_;
}

}  // namespace tarn::vulkan
