/*
 * Forms the turbid radiation state on the device and reads it back for the host store. A trace
 * first runs the leaf transfer over the domain's resident samples, which leaves its outputs in the
 * scene's radiation workspace, then checks them for faults and runs the assembly over the same
 * slots. The assembly writes the state into newly made buffers in two phases, downloads a host
 * copy with the per-owner summaries, and hands those buffers on with the result. Both steps share
 * the workspace, so no other transfer may run between them. The remaining functions translate a
 * host transport request into the device pass's settings.
 */
#include "vulkan/processes/vulkan_turbid_radiation.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/turbid/processes/leaf_transport_budget.h"
#include "common/validation/request_validators.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/passes/common/pass_barriers.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/turbid_leaf_rrt/turbid_radiation_assembly.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "vulkan/turbid/turbid_resident_buffer.h"
#include "vulkan/turbid/turbid_state_buffers.h"

namespace tarn::vulkan {
namespace {

using backend::TurbidStateField;

// Planes of n floats stored one after another: plane p starts at element p * n.
constexpr uint64_t kStatePlanes = 32;
constexpr uint64_t kSpectrumValues = 3;  // total, top, bottom per sample and band
// Words of one owner and band record: 0 is the leaf area, 1 the sunlit fraction, 2 to 4 the
// direct, diffuse and expected absorption, and 5 an integer support count. Word 6 is not read
// here.
constexpr uint64_t kGroupWords = 7;

// A Buffer of the staged state, which the scene keeps when it commits it.
std::shared_ptr<Buffer> staged_buffer(const VulkanContext& context, uint64_t bytes) {
    require_storage_buffer_range(context, bytes, "turbid radiation assemble");
    return make_turbid_resident_buffer(context, bytes);
}

// The byte count comes from T, so a slot's layout follows the host element type. `values` must
// point to at least `count` elements.
template <class T>
void put(TurbidRadiationAssembly& assembly, uint32_t slot, const T* values, uint64_t count) {
    assembly.grow(slot, count * sizeof(T)).upload(values, count * sizeof(T));
}

// The state's planes and spectra as the host store keeps them.
backend::TurbidStateCandidate read_state(const Buffer& state, const Buffer& convergence, const Buffer& lit,
                                         const Buffer& shaded, uint64_t n, uint64_t bands,
                                         const backend::OwnedTurbidRadiationRequest& request) {
    const std::vector<float> planes = download_values<float>(state, kStatePlanes * n);
    const std::vector<uint32_t> flags = download_values<uint32_t>(convergence, n);
    // With n = 4, plane 2 is elements 8 to 11 of the download.
    const auto plane = [&](uint64_t p) {
        return std::vector<float>(planes.begin() + static_cast<std::ptrdiff_t>(p * n),
                                  planes.begin() + static_cast<std::ptrdiff_t>((p + 1) * n));
    };
    backend::TurbidStateCandidate c;
    c.p_sun = plane(0);
    // With F fields per branch, sunlit field f is plane 1 + f and shaded field f is plane 1 + F +
    // f. The order must match what the shader writes, and 1 + 2F may not exceed kStatePlanes or
    // the copy would run past the download.
    for (std::size_t f = 0; f < c.sunlit.fields.size(); ++f) {
        c.sunlit.fields[f] = plane(1 + f);
        c.shaded.fields[f] = plane(1 + c.sunlit.fields.size() + f);
    }
    c.sunlit.converged.resize(n);
    c.shaded.converged.resize(n);
    // One word carries both branches: bit 0 is sunlit and bit 1 is shaded. A word of 3 means both
    // converged, while 2 means only the shaded leaf did.
    for (uint64_t k = 0; k < n; ++k) {
        c.sunlit.converged[k] = (flags[k] & 1u) != 0 ? 1 : 0;
        c.shaded.converged[k] = (flags[k] & 2u) != 0 ? 1 : 0;
    }
    c.stage = turbid::TurbidWorkflowStage::kRadiation;
    c.workflow_revision = request.view.workflow_revision;
    backend::TurbidRadiationSpectrum& s = c.spectrum;
    s.wavelengths.assign(request.view.wavelengths, request.view.wavelengths + bands);
    s.band_widths.assign(request.view.band_widths, request.view.band_widths + bands);
    const uint64_t cells = n * bands;
    const std::vector<float> a = download_values<float>(lit, kSpectrumValues * cells);
    const std::vector<float> b = download_values<float>(shaded, kSpectrumValues * cells);
    for (std::vector<float>* v : {&s.sunlit, &s.sunlit_top, &s.sunlit_bottom, &s.shaded, &s.shaded_top,
                                  &s.shaded_bottom})
        v->resize(cells);
    // The device interleaves total, top and bottom, while the host keeps a separate array for
    // each. Cell e = 2 therefore comes from elements 6, 7 and 8 of both downloads.
    for (uint64_t e = 0; e < cells; ++e) {
        s.sunlit[e] = a[3 * e];
        s.sunlit_top[e] = a[3 * e + 1];
        s.sunlit_bottom[e] = a[3 * e + 2];
        s.shaded[e] = b[3 * e];
        s.shaded_top[e] = b[3 * e + 1];
        s.shaded_bottom[e] = b[3 * e + 2];
    }
    return c;
}

// The sizes of one run and the domain's device buffers, checked.
struct RadiationRun {
    // `cells` is samples times bands, the length of one spectrum array.
    uint64_t samples, bands, owners, cells;
    const TurbidDomainBuffers* domain;
};

RadiationRun radiation_run(const VulkanSceneManager& scene, const backend::TurbidDomainStorage::Resident& resident,
                           const backend::OwnedTurbidRadiationRequest& request) {
    RadiationRun run;
    run.samples = resident.accepted.samples.size();
    run.bands = request.view.band_count;
    run.owners = resident.accepted.owners.size();
    // The product is checked because it sizes buffers and downloads; a wrapped count would make
    // them too small.
    run.cells = backend::checked_size_product(run.samples, run.bands, "Vulkan resident radiation spectrum");
    run.domain = scene.turbid_domain_buffers(resident.domain_id);
    // The callers dereference both buffers without testing them again, so a run that is returned
    // has them.
    if (run.domain == nullptr || run.domain->samples == nullptr || run.domain->owner_offsets == nullptr)
        throw std::runtime_error("Resident Vulkan TurbidDomain has no device buffers. No fallback was performed.");
    return run;
}

}  // namespace

// The multiplications wrap modulo 2^64 by design. Each step up to the last shift is invertible, so
// different seeds still differ in z; only the fold to 32 bits can make two of them meet. Seed 0
// gives word 0.
uint32_t turbid_radiation_seed_word(uint64_t seed) {
    uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<uint32_t>(z ^ (z >> 32));
}

// Copies the request's arrays into vectors, so the result does not depend on the caller's storage
// staying alive. `absent` matters only when the sun irradiance is empty: `dark` fills in one zero
// per band, and `as_given` leaves it empty.
TurbidLeafRRTGpuRequest turbid_leaf_rrt_gpu_request(const requests::LeafRRTRequest& q, AbsentSun absent) {
    const auto values = [](const auto& a) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(a.data)>>;
        // A null pointer becomes an empty vector whatever its size says, so optional arrays can be
        // left out.
        return a.data == nullptr ? std::vector<T>{} : std::vector<T>(a.data, a.data + a.size);
    };
    TurbidLeafRRTGpuRequest r;
    r.positions = values(q.positions);
    r.normals = values(q.normals);
    r.medium_ids = values(q.medium_ids);
    r.instance_ids = values(q.instance_ids);
    r.active_medium_offsets = values(q.active_medium_offsets);
    r.active_medium_ids = values(q.active_medium_ids);
    r.active_instance_ids = values(q.active_instance_ids);
    r.n_bands = q.n_bands;
    r.rays_per_sample = q.rays_per_sample;
    r.max_depth = q.max_depth;
    r.sun_irradiance = values(q.sun_irradiance);
    // No sun is a sun of no irradiance to the device pass.
    if (r.sun_irradiance.empty() && absent == AbsentSun::dark)
        r.sun_irradiance.assign(static_cast<std::size_t>(std::max(q.n_bands, 0)), 0.0f);
    r.sky_diffuse_radiance = values(q.sky_diffuse_radiance);
    r.sky_directional_table = values(q.sky_directional_table);
    r.medium_reflectance = values(q.medium_reflectance);
    r.medium_back_reflectance = values(q.medium_back_reflectance);
    r.medium_transmittance = values(q.medium_transmittance);
    r.thermal_mode = q.thermal_mode;
    r.instance_lw_radiance = values(q.instance_lw_radiance);
    r.instance_emissivity = values(q.instance_emissivity);
    // The count is signed. Clamping it before the cast keeps a value such as -1 from turning into
    // a huge unsigned length.
    const auto primitive_values = static_cast<std::size_t>(std::max(q.n_primitive_values, 0));
    if (q.primitive_temperatures != nullptr)
        r.primitive_temperatures.assign(q.primitive_temperatures, q.primitive_temperatures + primitive_values);
    if (q.primitive_emissivities != nullptr)
        r.primitive_emissivities.assign(q.primitive_emissivities, q.primitive_emissivities + primitive_values);
    r.sun_dir_x = q.sun_direction.x;
    r.sun_dir_y = q.sun_direction.y;
    r.sun_dir_z = q.sun_direction.z;
    r.seed_word = turbid_radiation_seed_word(q.seed);
    return r;
}

// The transfer has to finish before the assembly, which takes its input from the workspace slots
// the transfer wrote and not from an argument.
backend::TurbidRadiationTrace trace_turbid_radiation_on_device(VulkanSceneManager& scene,
                                                               const backend::TurbidDomainStorage::Resident& resident,
                                                               const backend::OwnedTurbidRadiationRequest& request,
                                                               const backend::TurbidRadiationOwnerTransport& owners) {
    const backend::TurbidRadiationRequestView& view = request.view;
    const RadiationRun run = radiation_run(scene, resident, request);
    TurbidLeafRRTGpuRequest settings;
    settings.n_bands = static_cast<int32_t>(run.bands);
    settings.rays_per_sample = backend::leaf_transport_budget(view.rays_per_sample, "rays_per_sample");
    settings.max_depth = backend::leaf_transport_budget(view.max_depth, "max_depth");
    settings.sun_irradiance.assign(view.direct_irradiance, view.direct_irradiance + run.bands);
    settings.sky_diffuse_radiance = owners.sky_diffuse_radiance;
    settings.sun_dir_x = view.sun_direction[0];
    settings.sun_dir_y = view.sun_direction[1];
    settings.sun_dir_z = view.sun_direction[2];
    settings.seed_word = turbid_radiation_seed_word(view.seed);
    // Holds bare pointers to the domain's buffers and to `owners`, so it is good only while both
    // outlive the transfer call.
    TurbidLeafRRTResidentSamples samples{run.domain->samples.get(), run.domain->owner_offsets.get(), &owners,
                                         static_cast<uint32_t>(run.samples), static_cast<uint32_t>(run.owners)};
    const TurbidLeafRRTDeviceResult rrt = scene.run_turbid_leaf_rrt_gpu_resident(settings, samples);
    // One value per sample and band is read back to find faults before the assembly, so a failed
    // transfer does not become a state.
    raise_turbid_leaf_rrt_faults(download_values<float>(*rrt.absorbed_top, run.cells));
    return assemble_turbid_radiation_on_device(scene, resident, request);
}

// Looks up the sizes and buffers itself, since it can be called without the trace. The workspace
// must then already hold transfer outputs for the same samples and bands; nothing here can tell if
// they belong to another run.
backend::TurbidRadiationTrace assemble_turbid_radiation_on_device(
    VulkanSceneManager& scene, const backend::TurbidDomainStorage::Resident& resident,
    const backend::OwnedTurbidRadiationRequest& request) {
    const backend::TurbidRadiationRequestView& view = request.view;
    const RadiationRun run = radiation_run(scene, resident, request);
    const uint64_t n = run.samples, bands = run.bands, owner_count = run.owners, cells = run.cells;
    const TurbidDomainBuffers& domain = *run.domain;

    // The state's Buffers, then the owners' optics, wavelengths and records.
    const VulkanContext& context = scene.context();
    // Sizes are in bytes, 4 per value. Ten samples and four bands give 32 * 4 * 10 = 1280 bytes of
    // state and 3 * 4 * 40 = 480 bytes for each spectrum. These are new buffers, not workspace
    // slots, because the result keeps them after the next run reuses the workspace.
    const std::shared_ptr<Buffer> state = staged_buffer(context, kStatePlanes * 4 * n);
    const std::shared_ptr<Buffer> convergence = staged_buffer(context, 4 * n);
    const std::shared_ptr<Buffer> lit = staged_buffer(context, kSpectrumValues * 4 * cells);
    const std::shared_ptr<Buffer> shaded = staged_buffer(context, kSpectrumValues * 4 * cells);
    TurbidRadiationAssembly& assembly = scene.turbid_radiation_assembly();
    // The optics tables hold one value per owner and band, with owner j's bands starting at j *
    // bands.
    const uint64_t optics = owner_count * bands;
    put(assembly, kReflectance, view.reflectance, optics);
    put(assembly, kBackReflectance, view.back_reflectance, optics);
    put(assembly, kTransmittance, view.transmittance, optics);
    put(assembly, kDriverFraction, view.absorption_driver_fraction.data, optics);
    put(assembly, kWavelengths, view.wavelengths, bands);
    // At least one record is reserved, because Vulkan does not allow a buffer of size zero.
    assembly.grow(kGroups, std::max<uint64_t>(optics, 1) * kGroupWords * 4);
    // Phase 0's tables are bound but not read here; a slot no transfer grew yet gets its first Buffer.
    for (uint32_t slot = kSamplePositions; slot < kAbsorbedTop; ++slot) assembly.grow(slot, 4);
    for (uint32_t slot = kOwnerMedia; slot < kReflectance; ++slot) assembly.grow(slot, 4);
    assembly.ensure(scene.trace_shader());

    // The index is the shader's binding number, and the lines below fill 0 to 28. The addresses
    // are taken after the last grow, since growing can put a new Buffer in a slot.
    std::vector<const Buffer*> bound(kTurbidRadiationAssembleBindings);
    bound[0] = domain.samples.get();
    bound[1] = domain.owner_offsets.get();
    // The transfer's five outputs sit in consecutive slots, so the order of the slot enum is part
    // of the binding layout.
    for (uint32_t b = 0; b < 5; ++b) bound[2 + b] = &assembly.slot(kAbsorbedTop + b);
    for (uint32_t b = 0; b < 3; ++b) bound[7 + b] = &assembly.slot(kReflectance + b);
    bound[10] = &assembly.slot(kWavelengths);
    bound[11] = state.get();
    bound[12] = convergence.get();
    bound[13] = lit.get();
    bound[14] = shaded.get();
    bound[15] = &assembly.slot(kGroups);
    for (uint32_t b = 0; b < 5; ++b) bound[16 + b] = &assembly.slot(kOwnerMedia + b);
    for (uint32_t b = 0; b < 7; ++b) bound[21 + b] = &assembly.slot(kSamplePositions + b);
    bound[28] = &assembly.slot(kDriverFraction);
    {
        // The set lives in this block so that it outlasts the submit using it and is gone before
        // the results are read.
        const PassDescriptorSet set(assembly.pipelines(), bound);
        const TurbidRadiationAssemblePushConstants push{static_cast<uint32_t>(n), static_cast<uint32_t>(owner_count),
                                                        static_cast<uint32_t>(bands), 1};
        context.immediate_submit([&](VkCommandBuffer cmd) {
            // The planes phase 1 leaves unwritten read 0.
            vkCmdFillBuffer(cmd, state->buffer, 0, VK_WHOLE_SIZE, 0);
            // Without this barrier the zero fill could still be writing when the shader stores its
            // planes, and could overwrite them.
            barrier_transfer_to_dispatch(cmd);
            // Phase 1 is sized by the samples and phase 2 by the owner and band records, so the
            // two dispatches differ in count as well as in phase number.
            assembly.record_phase(cmd, set, push, n);
            assembly.record_phase(cmd, set, {push.n_samples, push.n_owners, push.n_bands, 2}, optics);
        });
    }

    backend::TurbidRadiationTrace out;
    out.state = read_state(*state, *convergence, *lit, *shaded, n, bands, request);
    const std::vector<uint32_t> words = download_values<uint32_t>(assembly.slot(kGroups), optics * kGroupWords);
    // The records mix floats and integers in one word array. The bits are copied with memcpy,
    // because reading them through a float pointer would break the aliasing rules.
    const auto value = [&](uint64_t record, uint32_t word) {
        float v;
        std::memcpy(&v, &words[record * kGroupWords + word], sizeof v);
        return static_cast<double>(v);
    };
    std::vector<backend::TurbidRadiationGroupResult> groups(owner_count);
    for (uint64_t j = 0; j < owner_count; ++j) {
        backend::TurbidRadiationGroupResult& g = groups[j];
        g.instance_id = resident.accepted.owners[j].instance_id;
        g.model_id = resident.accepted.owners[j].model_id;
        // An owner's records are consecutive: with 4 bands, owner 2 has records 8 to 11, starting
        // at word 56. Area, sunlit fraction and support are taken from the first one, so at least
        // one band is needed.
        const uint64_t first = j * bands;
        g.leaf_area = value(first, 0);
        g.p_sun = value(first, 1);
        // Support is stored as an integer, so it is read directly and not through `value`.
        g.support = words[first * kGroupWords + 5];
        for (uint64_t b = 0; b < bands; ++b) {
            g.absorbed_sw_direct.push_back(value(first + b, 2));
            g.absorbed_sw_diffuse.push_back(value(first + b, 3));
            g.absorbed_sw_expected.push_back(value(first + b, 4));
        }
    }
    out.groups = std::move(groups);
    out.device.kind = backend::TurbidStagedDeviceKind::kRadiation;
    out.device.band_count = static_cast<uint32_t>(bands);
    // The staged state shares ownership of the four buffers, which keeps them alive after the
    // local pointers go.
    out.device.buffers = std::make_unique<TurbidStateBuffers>(context, state, convergence, lit, shaded,
                                                              out.device.band_count);
    return out;
}

}  // namespace tarn::vulkan
