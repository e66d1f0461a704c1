/*
 * Runs the coupled energy balance of turbid leaf samples on the device, and traces leaf radiation
 * requests there. Starting a coupling looks up the resident domain and source state, uploads the
 * host arrays into the slots of a pass the scene owns, and binds them once. The radiation, solve
 * and close steps then work on those slots in place, and finish writes the new state and reads the
 * host values back. As the slots belong to the scene's single pass, two couplings of one scene
 * must not overlap.
 */
#include "vulkan/processes/vulkan_turbid_energy_balance.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/validation/request_validators.h"
#include "common/validation/requests/thermal_request_checks.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/passes/common/pass_barriers.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/turbid_leaf_rrt/turbid_leaf_rrt_pass.h"
#include "vulkan/processes/vulkan_turbid_radiation.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "vulkan/turbid/turbid_domain_buffers.h"
#include "vulkan/turbid/turbid_resident_buffer.h"
#include "vulkan/turbid/turbid_state_buffers.h"

namespace tarn::vulkan {
namespace {

// The pass's slots: the first thirteen are bound after the domain's owner
// table, then the new state's planes and flags; the instances' emissivity is
// read by the transport alone.
enum Slot : uint32_t {
    kOwners,
    kShortwave,
    kLongwave,
    kSunlit,
    kShaded,
    kResults,
    kConverged,
    kChange,
    kLongwaveTop,
    kLongwaveBottom,
    kInstanceRadiance,
    kWeightSunlit,
    // Has to stay the last bound slot, since kBoundSlots is counted from it; a slot placed after
    // it is not bound to this pass.
    kResidual,
    kInstanceEmissivity,
    kSlots
};
constexpr uint32_t kBoundSlots = kResidual + 1;
// One owner table, thirteen slots, then planes and flags: 1 + 13 + 2 = 16 bindings.
constexpr uint32_t kBindings = 1 + kBoundSlots + 2;
// Floats per sample in kResults, so sample 3 starts at float 24. The row order is written in
// upload_coupling and read in read_coupling, and both must change together.
constexpr uint32_t kResultValues = 8;
// The shader's modes besides the two element kernels.
enum Mode : uint32_t { kSolveMode = 0, kCloseMode = 1, kGatherMode = 2, kFoldMode = 3, kEmitMode = 4, kStoreMode = 5 };
// The planes the new state takes from its source as they are: p_sun and the
// sunlit shortwave fields (0 to 4), the shaded ones (15 to 19), the shaded
// total APAR and the weight (30, 31); the store mode writes the rest.
constexpr uint32_t kCopiedPlanes[][2] = {{0, 5}, {15, 5}, {30, 2}};
// The fold's words: the largest change's bits, the flag, the first sample
// whose transport reported a fault.
constexpr uint32_t kNoFault = 0xFFFFFFFFu;

// The records are filled by position, so the order here must follow the fields of
// GpuTurbidEnergyBalanceOwner. Any nonzero active value becomes 1.
std::vector<GpuTurbidEnergyBalanceOwner> owner_records(const backend::OwnedTurbidEnergyBalanceRequest& r) {
    std::vector<GpuTurbidEnergyBalanceOwner> records;
    for (const backend::TurbidEnergyBalanceOwnerParameters& o : r.owners)
        records.push_back({o.transport_medium_id, o.transport_instance_id, o.active != 0 ? 1u : 0u, o.emissivity,
                           o.sidedness, o.leaf_width, o.stomata_sides, o.sensible_derivative, o.latent_coefficient,
                           o.ground_heat, o.ground_heat_fraction});
    return records;
}

const TurbidDomainBuffers& coupling_domain(const VulkanSceneManager& scene, const backend::TurbidEnergyBalanceCoupling& c) {
    const TurbidDomainBuffers* domain = scene.turbid_domain_buffers(c.resident.domain_id);
    // All three are checked here because the bindings and the transport later dereference the
    // owner table and the samples without asking again.
    if (domain == nullptr || domain->samples == nullptr || domain->owner_offsets == nullptr)
        throw std::runtime_error("Resident Vulkan TurbidDomain has no device owner table. No fallback was performed.");
    return *domain;
}

// The coupling's per-sample arrays into the pass's slots.
void upload_coupling(TurbidSamplePass& pass, const backend::TurbidEnergyBalanceCoupling& c) {
    const uint64_t n = c.n;
    const std::vector<GpuTurbidEnergyBalanceOwner> records = owner_records(c.r);
    pass.put(kOwners, records.data(), records.size());
    // The branch fluxes go up as raw memory, n pairs of floats, so padding or an extra member
    // would shift every sample after the first.
    static_assert(sizeof(backend::TurbidEnergyBalanceBranchFluxes) == 2 * sizeof(float));
    pass.put(kShortwave, c.shortwave.data(), n);
    std::vector<float> longwave(n), results(kResultValues * n);
    std::vector<uint32_t> converged(n);
    for (uint64_t k = 0; k < n; ++k) {
        const backend::TurbidEnergyBalanceSampleResult& s = c.results[k];
        longwave[k] = s.absorbed_longwave;
        const float row[kResultValues] = {s.temperature_sunlit,   s.temperature_shaded,     s.sensible_heat_sunlit,
                                          s.sensible_heat_shaded, s.latent_heat_sunlit,     s.latent_heat_shaded,
                                          s.emitted_longwave_sunlit, s.emitted_longwave_shaded};
        // Rows lie one after another: sample 2 fills floats 16 to 23.
        std::copy(row, row + kResultValues, results.begin() + static_cast<std::ptrdiff_t>(kResultValues * k));
        // Flags travel as 32-bit words; read_coupling turns any nonzero word back into 1.
        converged[k] = s.converged;
    }
    pass.put(kLongwave, longwave.data(), n);
    pass.put(kSunlit, c.sunlit.data(), n);
    pass.put(kShaded, c.shaded.data(), n);
    pass.put(kResults, results.data(), results.size());
    pass.put(kConverged, converged.data(), n);
    // There are no host values to send for the changes, so only room is made. The size is in bytes
    // here, while put takes a count of elements.
    pass.grow(kChange, 4 * n);
}

// The slots back into the coupling's per-sample arrays.
void read_coupling(TurbidSamplePass& pass, backend::TurbidEnergyBalanceCoupling& c) {
    // Mirrors upload_coupling but leaves out the owners and the shortwave, which are inputs the
    // host still holds. The change array is read as well, though it was never uploaded.
    const uint64_t n = c.n;
    c.sunlit = download_values<float>(pass.slot(kSunlit), n);
    c.shaded = download_values<float>(pass.slot(kShaded), n);
    c.change = download_values<float>(pass.slot(kChange), n);
    const std::vector<float> longwave = download_values<float>(pass.slot(kLongwave), n);
    const std::vector<float> results = download_values<float>(pass.slot(kResults), kResultValues * n);
    const std::vector<uint32_t> converged = download_values<uint32_t>(pass.slot(kConverged), n);
    for (uint64_t k = 0; k < n; ++k) {
        backend::TurbidEnergyBalanceSampleResult& s = c.results[k];
        const float* row = results.data() + kResultValues * k;
        s.absorbed_longwave = longwave[k];
        s.temperature_sunlit = row[0];
        s.temperature_shaded = row[1];
        s.sensible_heat_sunlit = row[2];
        s.sensible_heat_shaded = row[3];
        s.latent_heat_sunlit = row[4];
        s.latent_heat_shaded = row[5];
        s.emitted_longwave_sunlit = row[6];
        s.emitted_longwave_shaded = row[7];
        s.converged = converged[k] != 0 ? 1 : 0;
    }
}

std::vector<const Buffer*> coupling_bindings(TurbidSamplePass& pass, const TurbidDomainBuffers& domain,
                                             const Buffer& planes, const Buffer& flags) {
    // The position in this list is the binding number: the owner table is 0, slot s is s + 1, so
    // kResidual is 13, the planes are 14 and the flags 15. The buffers are taken as they stand, so
    // every slot must have its final size before this is called.
    std::vector<const Buffer*> bound{domain.owner_offsets.get()};
    for (uint32_t s = kOwners; s < kBoundSlots; ++s) bound.push_back(&pass.slot(s));
    bound.push_back(&planes);
    bound.push_back(&flags);
    return bound;
}

// The source state's device values, from which the new state copies the planes it keeps.
const Buffer& source_planes(const VulkanSceneManager& scene, const backend::TurbidEnergyBalanceCoupling& c) {
    const TurbidStateBuffers* source = scene.turbid_state_buffers(c.r.source_token.state_id);
    // The flags must be resident too, although only the values are returned; a half-resident
    // source is refused.
    if (source == nullptr || source->values == nullptr || source->flags == nullptr)
        throw std::runtime_error(
            "Vulkan Turbid energy balance requires resident source device buffers. No fallback was performed.");
    return *source->values;
}

// Filled by position, in the order of the push constant struct. The last value is the true number
// of instance radiances: it is 0 for an empty vector, even though the slot then holds one
// placeholder float.
TurbidEnergyBalanceAssemblePushConstants coupling_push(const backend::TurbidEnergyBalanceCoupling& c, uint32_t mode) {
    return {static_cast<uint32_t>(c.n),
            static_cast<uint32_t>(c.r.owners.count),
            mode,
            c.r.air_temperature,
            c.r.vapor_pressure,
            static_cast<uint32_t>(c.r.newton_max_iterations),
            c.r.newton_tolerance,
            c.r.damping,
            c.r.convergence_tolerance,
            static_cast<uint32_t>(c.instance_radiance.size())};
}

// The coupling's passes with its samples kept on the device: the owners'
// emission, the resident longwave transport and the gathering of what each
// sample absorbs, the element kernels and the fold of a solving pass's
// changes; between passes only the fold's words come back.
class DeviceCouplingPasses final : public backend::TurbidCouplingPasses {
public:
    // The domain and the source are looked up in the initialisers, so a missing resident buffer
    // throws before anything is allocated or uploaded.
    DeviceCouplingPasses(VulkanSceneManager& scene, backend::TurbidEnergyBalanceCoupling& c)
        : scene_(scene),
          c_(c),
          domain_(coupling_domain(scene, c)),
          source_(source_planes(scene, c)),
          pass_(scene.turbid_energy_balance_pass()) {
        const uint64_t n = c.n, owners = c.r.owners.count;
        constexpr const char* kPass = "turbid energy balance assemble";
        // The new state gets buffers of its own, kTurbidStateChannels planes of n floats and one
        // word of flags per sample, so the source state stays untouched while the coupling runs.
        planes_ = make_turbid_staged_buffer(scene.context(), uint64_t{kTurbidStateChannels} * 4 * n, kPass);
        flags_ = make_turbid_staged_buffer(scene.context(), 4 * n, kPass);
        const turbid::TurbidLeafAreaSampleSet& set = c.resident.accepted;
        // Each sample in its owner's transport medium alone.
        for (const backend::TurbidEnergyBalanceOwnerParameters& o : c.r.owners) {
            transport_.owner_medium_ids.push_back(o.transport_medium_id);
            transport_.owner_instance_ids.push_back(o.transport_instance_id);
        }
        // The active lists are the owner lists themselves, one entry per owner. With three owners
        // the active offsets are 0, 1, 2, 3, so owner 1 has just entry 1.
        transport_.owner_active_medium_ids = transport_.owner_medium_ids;
        transport_.owner_active_instance_ids = transport_.owner_instance_ids;
        // The loop includes the end, as offset tables hold one entry more than there are owners;
        // the sample set's own table must have that many too.
        for (uint64_t i = 0; i <= owners; ++i) {
            transport_.owner_active_offsets.push_back(static_cast<int32_t>(i));
            transport_.owner_expanded_offsets.push_back(static_cast<int32_t>(set.owner_offsets[i]));
        }
        // With a single medium per sample, expansion adds nothing and the count stays n.
        transport_.expanded_active_count = n;
        transport_.medium_reflectance = c.reflectance;
        transport_.medium_back_reflectance = c.back_reflectance;
        transport_.medium_transmittance = c.transmittance;
        transport_.sky_diffuse_radiance = {c.r.sky_lw_radiance};
        // One thermal band: the sun is zero, and the sky's longwave radiance is the only light
        // from outside.
        settings_.n_bands = 1;
        settings_.rays_per_sample = c.params.rays_per_sample;
        settings_.max_depth = c.params.max_depth;
        settings_.sun_irradiance = {0.0f};
        settings_.sky_diffuse_radiance = transport_.sky_diffuse_radiance;
        settings_.thermal_mode = true;
        // The transport reads the instances' vectors from the slots below.
        settings_.instance_lw_radiance = c.instance_radiance;
        settings_.instance_emissivity = c.instance_emissivity;
        settings_.seed_word = turbid_radiation_seed_word(c.params.seed);

        upload_coupling(pass_, c);
        pass_.grow(kLongwaveTop, 4 * n);
        pass_.grow(kLongwaveBottom, 4 * n);
        // Vulkan does not allow a buffer of size zero, so an empty instance vector is uploaded as
        // a single 0.
        const auto or_one = [](std::vector<float> v) {
            if (v.empty()) v.push_back(0.0f);
            return v;
        };
        const std::vector<float> radiance = or_one(c.instance_radiance), emissivity = or_one(c.instance_emissivity);
        pass_.put(kInstanceRadiance, radiance.data(), radiance.size());
        pass_.put(kInstanceEmissivity, emissivity.data(), emissivity.size());
        // Weight and sunlit share are interleaved: sample k has its weight at 2k and its p_sun at
        // 2k + 1.
        std::vector<float> weight_sunlit(2 * n);
        for (uint64_t k = 0; k < n; ++k) {
            weight_sunlit[2 * k] = set.samples[k].weight;
            weight_sunlit[2 * k + 1] = c.p_sun[k];
        }
        pass_.put(kWeightSunlit, weight_sunlit.data(), n * 2);
        // Starting values of the fold: largest change 0, flag set, no fault. The fault word is set
        // only here, not again before each solve.
        const uint32_t fold[3] = {0u, 1u, kNoFault};
        pass_.put(kResidual, fold, 3);
        pass_.ensure(scene.trace_shader());
        // Comes after every put and grow above, because the set refers to the slots' buffers
        // themselves.
        set_ = std::make_unique<PassDescriptorSet>(pass_.pipelines(),
                                                   coupling_bindings(pass_, domain_, *planes_, *flags_));
    }

    void radiation_step() override {
        // The emission runs over owners, not samples, and has to be submitted before the
        // transport, which reads the instance radiance slot. The emissivity slot is not bound to
        // this pass, so it keeps the uploaded values.
        run({{kEmitMode, c_.r.owners.count}});
        TurbidLeafRRTResidentSamples samples{domain_.samples.get(),
                                             domain_.owner_offsets.get(),
                                             &transport_,
                                             static_cast<uint32_t>(c_.n),
                                             static_cast<uint32_t>(c_.r.owners.count),
                                             &pass_.slot(kInstanceRadiance),
                                             &pass_.slot(kInstanceEmissivity)};
        samples.process = "Turbid energy balance";
        const TurbidLeafRRTDeviceResult rrt = scene_.run_turbid_leaf_rrt_gpu_resident(settings_, samples);
        const VkDeviceSize bytes = 4 * c_.n;
        const VkBufferCopy region{0, 0, bytes};
        // The transport leaves its results in buffers of its own, while the descriptor set points
        // at the pass's slots, so both sides are copied over before gathering.
        scene_.context().immediate_submit([&](VkCommandBuffer cmd) {
            vkCmdCopyBuffer(cmd, rrt.absorbed_top->buffer, pass_.slot(kLongwaveTop).buffer, 1, &region);
            vkCmdCopyBuffer(cmd, rrt.absorbed_bottom->buffer, pass_.slot(kLongwaveBottom).buffer, 1, &region);
            // Without this barrier the gathering could read the two slots before the copies have
            // landed.
            barrier_transfer_to_dispatch(cmd);
            pass_.record(cmd, *set_, coupling_push(c_, kGatherMode), c_.n);
        });
    }

    backend::TurbidCouplingOutcome solve() override {
        const uint32_t fold[3] = {0u, 1u, kNoFault};
        // Only the first two words are reset. The third is left alone so that a fault noted since
        // the last reading still reaches read_fold.
        pass_.slot(kResidual).upload(fold, 2 * sizeof(uint32_t));
        run({{kSolveMode, c_.n}, {kFoldMode, c_.n}});
        const std::vector<uint32_t> words = read_fold();
        float largest;
        // The fold keeps the change as the bits of a float in an integer word, so they are copied,
        // not converted: 0x3F000000 gives 0.5.
        std::memcpy(&largest, &words[0], sizeof largest);
        return {words[1] != 0, largest};
    }

    // Nothing is read back here; the closed values stay in the slots until finish.
    void close() override { run({{kCloseMode, c_.n}}); }

    // The new state is written on the device in the resident layout, the
    // host values read back beside it.
    void finish() override {
        // Called for its fault check alone, with the words ignored: a fault still pending is
        // raised before the new state is written or the coupling's arrays are replaced.
        read_fold();
        const VkDeviceSize plane = 4 * c_.n;
        std::vector<VkBufferCopy> regions;
        // Source and target share one layout, so each block keeps its offset. With n = 100 a plane
        // is 400 bytes, and the block {15, 5} copies 2000 bytes from byte 6000.
        for (const auto& [first, count] : kCopiedPlanes)
            regions.push_back({first * plane, first * plane, count * plane});
        scene_.context().immediate_submit([&](VkCommandBuffer cmd) {
            // With no samples the regions would have size zero, which Vulkan does not accept.
            if (plane != 0)
                vkCmdCopyBuffer(cmd, source_.buffer, planes_->buffer, static_cast<uint32_t>(regions.size()),
                                regions.data());
            pass_.record(cmd, *set_, coupling_push(c_, kStoreMode), c_.n);
        });
        read_coupling(pass_, c_);
        // The staged device state is attached to the coupling last, so a failure in the copy, the
        // store or the reading leaves none attached.
        c_.device.kind = backend::TurbidStagedDeviceKind::kStateAndFlags;
        c_.device.buffers = std::make_unique<TurbidStateBuffers>(scene_.context(), planes_, flags_);
    }

private:
    // The modes, in order, in one submission, each over its item count.
    void run(std::initializer_list<std::pair<uint32_t, uint64_t>> modes) {
        scene_.context().immediate_submit([&](VkCommandBuffer cmd) {
            for (const auto& [mode, items] : modes) pass_.record(cmd, *set_, coupling_push(c_, mode), items);
        });
    }

    // The fold's words; a fault a transport reported (in the first sample
    // that met one) is raised as the host pass raises it.
    std::vector<uint32_t> read_fold() {
        const std::vector<uint32_t> words = download_values<uint32_t>(pass_.slot(kResidual), 3);
        // The third word is the index of a sample, and the fault itself is found in that sample's
        // top longwave value. Only that float is fetched: index 7 is read at byte 28.
        if (words[2] != kNoFault) {
            float top = 0.0f;
            pass_.slot(kLongwaveTop).download(&top, sizeof top, uint64_t{4} * words[2]);
            raise_turbid_leaf_rrt_faults({top});
        }
        return words;
    }

    // The scene and the coupling are held by reference and must outlive this object.
    VulkanSceneManager& scene_;
    backend::TurbidEnergyBalanceCoupling& c_;
    const TurbidDomainBuffers& domain_;
    const Buffer& source_;
    TurbidSamplePass& pass_;
    std::shared_ptr<Buffer> planes_, flags_;
    // A member and not a local of the constructor, since each radiation step passes its address to
    // the transport.
    backend::TurbidRadiationOwnerTransport transport_;
    TurbidLeafRRTGpuRequest settings_;
    std::unique_ptr<PassDescriptorSet> set_;
};

}  // namespace

backend::TurbidLeafRRTResult trace_turbid_leaf_rrt_on_device(VulkanSceneManager& scene,
                                                             const requests::LeafRRTRequest& q) {
    // The rules every backend shares, on a copy that settles the sun.
    requests::LeafRRTRequest checked = q;
    const validation::LeafRRTSceneCounts counts = validation::leaf_rrt_scene_counts(scene);
    validation::check_leaf_rrt_request(checked, counts);
    // Built from the checked copy, not from q, because the check may have changed it.
    return scene.run_turbid_leaf_rrt_gpu(turbid_leaf_rrt_gpu_request(checked));
}

std::unique_ptr<backend::TurbidCouplingPasses> start_turbid_coupling_on_device(
    VulkanSceneManager& scene, backend::TurbidEnergyBalanceCoupling& coupling) {
    // The passes write into the caller's coupling, which must stay in place for as long as they
    // are used. The constructor's refusals come out of this call.
    return std::make_unique<DeviceCouplingPasses>(scene, coupling);
}

TurbidSamplePass& VulkanSceneManager::turbid_energy_balance_pass() {
    // Made on first use and kept with the scene, so later couplings find the same pass and its
    // slots. It has fourteen slots for sixteen bindings, as the emissivity slot is not bound and
    // three bindings come from outside the slots.
    if (!turbid_energy_balance_)
        turbid_energy_balance_ = std::make_unique<TurbidSamplePass>(
            context_, "turbid energy balance assemble", "turbid_energy_balance_assemble.spv", kBindings,
            sizeof(TurbidEnergyBalanceAssemblePushConstants), kSlots);
    return *turbid_energy_balance_;
}

void VulkanSceneManager::destroy_turbid_energy_balance_assemble_pipeline() noexcept {
    // Does nothing if no coupling ever asked for the pass. Only the pipelines are released; the
    // pass object stays, and the next coupling calls ensure on it before use.
    if (turbid_energy_balance_) turbid_energy_balance_->pipelines().release();
}

}  // namespace tarn::vulkan
