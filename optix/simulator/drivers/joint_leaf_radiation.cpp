#include "optix/simulator/drivers/joint_leaf_radiation.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "optix/device/device_buffer.h"
#include "optix/kernels/turbid/turbid_state_layout.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/simulator.h"

namespace tarn::optix {
namespace {

DevicePointer address(const void* p) { return reinterpret_cast<DevicePointer>(p); }

// The primitives' incident longwave kept past the domains' runs, which reuse
// the simulator's result arrays; the domains' samples and owner offsets
// concatenated once, and each run's sample longwave copied into its place.
struct Kept {
    cuda::DeviceBuffer<float> top, bottom;
    std::vector<TurbidDomainDeviceView> views;
    std::vector<std::size_t> first_sample;
    cuda::DeviceBuffer<kernels::DeviceTurbidSample> samples;
    cuda::DeviceBuffer<uint64_t> owner_offsets;
    cuda::DeviceBuffer<float> sample_top, sample_bottom;
};

void keep(cuda::DeviceBuffer<float>& into, std::size_t at, const void* from, std::size_t count) {
    check_joint_step(cuda::copy_on_device(into.data() + at, from, count * sizeof(float)), "joint Turbid longwave keep");
}

// The domains' resident samples and owner offsets, one domain after the other.
void gather_domains(const SceneManager& scene, const std::vector<JointLeafDomain>& domains, Kept& k) {
    std::vector<TurbidDomainDeviceView> views;
    std::vector<std::size_t> first;
    std::vector<uint64_t> offsets{0};
    std::size_t total = 0;
    for (const JointLeafDomain& d : domains) {
        const TurbidDomainDeviceView view = scene.turbid_domain_device_view(d.id);
        if (view.samples == 0 || view.owner_offsets == 0 || view.owner_count != d.pass->owners().elements.size())
            throw std::runtime_error("OptiX joint_thermo_physiology requires resident radiation device buffers. "
                                     "No fallback was performed.");
        std::vector<uint64_t> own(std::size_t{view.owner_count} + 1);
        check_joint_step(cuda::copy_to_host(own.data(), reinterpret_cast<const void*>(view.owner_offsets),
                                            own.size() * sizeof(uint64_t)),
                         "joint Turbid owner offsets download");
        for (std::size_t o = 1; o < own.size(); ++o) offsets.push_back(total + own[o]);
        views.push_back(view);
        first.push_back(total);
        total += view.sample_count;
    }
    check_joint_step(k.samples.allocate(total), "joint Turbid samples");
    for (std::size_t d = 0; d < views.size(); ++d)
        check_joint_step(cuda::copy_on_device(k.samples.data() + first[d], reinterpret_cast<const void*>(views[d].samples),
                                              std::size_t{views[d].sample_count} * sizeof(kernels::DeviceTurbidSample)),
                         "joint Turbid samples");
    check_joint_step(k.owner_offsets.allocate(offsets.size()), "joint Turbid owner offsets");
    check_joint_step(cuda::copy_to_device(k.owner_offsets.data(), offsets.data(), k.owner_offsets.bytes()),
                     "joint Turbid owner offsets");
    check_joint_step(k.sample_top.allocate(total), "joint Turbid sample longwave");
    check_joint_step(k.sample_bottom.allocate(total), "joint Turbid sample longwave");
    k.views = std::move(views);
    k.first_sample = std::move(first);
}

}  // namespace

JointDeviceRadiation joint_leaf_radiation(Simulator& simulator, SceneManager& scene,
                                          const backend::JointMeshLongwaveRequest& pass,
                                          std::vector<JointLeafDomain> domains) {
    auto kept = std::make_shared<Kept>();
    return [&simulator, &scene, &pass, domains = std::move(domains), kept](const JointSourceArrays& sources) {
        SceneData data = scene.get_scene_data();
        data.primitive_temperatures = address(sources.primitive_temperature);
        data.primitive_emissivities = address(sources.primitive_emissivity);
        Simulator::TurbidLeafRRTParams params;
        params.request = pass.request();
        params.instance_lw_radiance_device = address(sources.instance_radiance);
        params.instance_emissivity_device = address(sources.instance_emissivity);
        params.require_turbid_media = false;  // the primitives stand outside every medium
        const Simulator::LeafRRTDeviceResults faces = simulator.run_turbid_leaf_rrt_device(scene, params, &data);
        JointIncidentDevice incident{static_cast<const float*>(faces.top), static_cast<const float*>(faces.bottom),
                                     nullptr, nullptr, nullptr, nullptr};
        if (domains.empty()) return incident;

        // Gathered at the first pass, after every check of the solve.
        if (kept->views.empty()) gather_domains(scene, domains, *kept);
        const auto primitives = static_cast<std::size_t>(faces.samples);
        if (kept->top.size() != primitives) {
            check_joint_step(kept->top.allocate(primitives), "joint primitive longwave keep");
            check_joint_step(kept->bottom.allocate(primitives), "joint primitive longwave keep");
        }
        check_joint_step(cuda::copy_on_device(kept->top.data(), faces.top, kept->top.bytes()), "joint primitive longwave keep");
        check_joint_step(cuda::copy_on_device(kept->bottom.data(), faces.bottom, kept->bottom.bytes()),
              "joint primitive longwave keep");
        incident.primitive_top = kept->top.data();
        incident.primitive_bottom = kept->bottom.data();

        for (std::size_t d = 0; d < domains.size(); ++d) {
            const TurbidDomainDeviceView& resident = kept->views[d];
            const backend::JointDomainLongwaveRequest::Owners& owners = domains[d].pass->owners();
            Simulator::TurbidLeafRRTParams leaves = params;
            leaves.request = domains[d].pass->request();
            leaves.require_turbid_media = true;
            leaves.resident = {resident.samples,
                               resident.owner_offsets,
                               static_cast<std::int32_t>(resident.sample_count),
                               resident.owner_count,
                               owners.medium_ids.data(),
                               owners.instance_ids.data(),
                               owners.active_offsets.data(),
                               owners.expanded_offsets.data(),
                               owners.active_medium_ids.data(),
                               owners.active_instance_ids.data()};
            const Simulator::LeafRRTDeviceResults samples = simulator.run_turbid_leaf_rrt_device(scene, leaves, &data);
            keep(kept->sample_top, kept->first_sample[d], samples.top, resident.sample_count);
            keep(kept->sample_bottom, kept->first_sample[d], samples.bottom, resident.sample_count);
        }
        incident.sample_top = kept->sample_top.data();
        incident.sample_bottom = kept->sample_bottom.data();
        incident.samples = kept->samples.data();
        incident.owner_offsets = kept->owner_offsets.data();
        return incident;
    };
}

}  // namespace tarn::optix
