/*
 * Returns a callable that computes incident longwave for the scene's primitives and, when a domain
 * is given, for that domain's leaf samples too. Both runs go through the same simulator and read
 * the same source arrays. The primitive results are copied aside between the two runs, because the
 * second one reuses the arrays that hold them.
 */
#include "optix/simulator/drivers/joint_leaf_radiation.h"

#include <memory>

#include "optix/device/device_buffer.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/simulator.h"

namespace tarn::optix {
namespace {

DevicePointer address(const void* p) { return reinterpret_cast<DevicePointer>(p); }

// The primitives' incident longwave kept past the domain's run, which reuses
// the simulator's result arrays.
struct KeptFaces {
    cuda::DeviceBuffer<float> top, bottom;
};

}  // namespace

// The mesh pass is captured by reference and the domain as a plain pointer, so both must outlive
// the returned callable, as must the simulator and the scene.
JointDeviceRadiation joint_leaf_radiation(Simulator& simulator, SceneManager& scene,
                                          const backend::JointMeshLongwaveRequest& pass,
                                          const backend::JointDomainLongwaveRequest* domain, uint64_t domain_id) {
    // Shared ownership keeps the buffers alive as long as the callable, and copies of it use the
    // same pair.
    auto kept = std::make_shared<KeptFaces>();
    return [&simulator, &scene, &pass, domain, domain_id, kept](const JointSourceArrays& sources) {
        SceneData data = scene.get_scene_data();
        data.primitive_temperatures = address(sources.primitive_temperature);
        data.primitive_emissivities = address(sources.primitive_emissivity);
        // One value per primitive of the scene in each.
        data.primitive_temperature_count = data.primitive_emissivity_count = data.primitive_count;
        Simulator::TurbidLeafRRTParams params;
        params.request = pass.request();
        params.instance_lw_radiance_device = address(sources.instance_radiance);
        params.instance_emissivity_device = address(sources.instance_emissivity);
        params.require_turbid_media = false;  // the primitives stand outside every medium
        const Simulator::LeafRRTDeviceResults faces = simulator.run_turbid_leaf_rrt_device(scene, params, &data);
        JointIncidentDevice incident{static_cast<const float*>(faces.top), static_cast<const float*>(faces.bottom),
                                     nullptr, nullptr, nullptr, nullptr};
        // Without a domain no second run follows, so the simulator's own arrays can be handed out
        // directly.
        if (domain == nullptr) return incident;

        const auto primitives = static_cast<std::size_t>(faces.samples);
        // Memory is allocated only when the primitive count changes; repeated calls on the same
        // scene reuse it.
        if (kept->top.size() != primitives) {
            check_joint_step(kept->top.allocate(primitives), "joint primitive longwave keep");
            check_joint_step(kept->bottom.allocate(primitives), "joint primitive longwave keep");
        }
        check_joint_step(cuda::copy_on_device(kept->top.data(), faces.top, kept->top.bytes()), "joint primitive longwave keep");
        check_joint_step(cuda::copy_on_device(kept->bottom.data(), faces.bottom, kept->bottom.bytes()),
              "joint primitive longwave keep");
        // The pointers must move to the kept copies before the domain's run overwrites the arrays
        // they came from.
        incident.primitive_top = kept->top.data();
        incident.primitive_bottom = kept->bottom.data();

        const TurbidDomainDeviceView resident = scene.turbid_domain_device_view(domain_id);
        const backend::JointDomainLongwaveRequest::Owners& owners = domain->owners();
        // Copying the parameters carries over the source addresses and the turbid media setting;
        // only the request and the resident samples differ.
        Simulator::TurbidLeafRRTParams leaves = params;
        leaves.request = domain->request();
        // The owner arrays are passed as raw pointers into the domain's vectors, which must not be
        // resized during the run.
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
        // Unlike the primitive results, these stay in the simulator's arrays and last until its
        // next run.
        incident.sample_top = static_cast<const float*>(samples.top);
        incident.sample_bottom = static_cast<const float*>(samples.bottom);
        incident.samples = reinterpret_cast<const void*>(resident.samples);
        incident.owner_offsets = reinterpret_cast<const uint64_t*>(resident.owner_offsets);
        return incident;
    };
}

}  // namespace tarn::optix
