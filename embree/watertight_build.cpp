// The watertight copy of a build, for rays the caller aims (aimed_rays).
// Embree's robust mode tests triangles watertight and traverses conservatively;
// it costs the sampled passes about a tenth of their time, so only this copy
// takes it. The copy shares the build's geometries, instance ids and moves,
// so its hits read like the build's own.
#include <stdexcept>

#include "common/execution/usable_cpus.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

RTCScene EmbreeSceneManager::watertight_scene() const {
    const std::lock_guard<std::mutex> lock(watertight_mutex_);
    if (watertight_) return watertight_->top.get();
    RTCDevice device = device_.get();
    const int threads = backend::usable_cpu_count();
    rtcGetDeviceError(device);  // drop any stale error so the checks below name their own step
    auto copy = std::make_unique<WatertightBuild>();
    copy->mesh_scenes.reserve(mesh_scenes_.size());
    for (const SceneHandle& built : mesh_scenes_) {
        SceneHandle scene(rtcNewScene(device));
        rtc::check_device(device, "watertight mesh scene creation");
        rtcSetSceneFlags(scene.get(), rtc::kSceneFlagsRobustWithArgumentFilters);
        rtcAttachGeometryByID(scene.get(), rtcGetGeometry(built.get(), 0), 0);
        rtc::commit_scene(scene.get(), threads);
        rtc::check_device(device, "watertight mesh scene commit");
        copy->mesh_scenes.push_back(std::move(scene));
    }
    copy->top = SceneHandle(rtcNewScene(device));
    rtc::check_device(device, "watertight top-level scene creation");
    rtcSetSceneFlags(copy->top.get(), rtc::kSceneFlagsRobustWithArgumentFilters);
    // Attached in the build's order, each instance takes the build's id.
    for (std::size_t k = 0; k < instance_geometry_ids_.size(); ++k) {
        const HostInstance& inst = instances_[k];
        const auto mesh = static_cast<std::size_t>(inst.mesh_id);
        const unsigned id =
            attach_instance(copy->top.get(), copy->mesh_scenes[mesh].get(), inst, mesh_shifts_[mesh], traversal_shift_);
        if (id != static_cast<unsigned>(instance_geometry_ids_[k]))
            throw std::logic_error("Embree: the watertight copy numbers an instance unlike the build");
    }
    rtc::commit_scene(copy->top.get(), threads);
    rtc::check_device(device, "watertight top-level scene commit");
    watertight_ = std::move(copy);
    return watertight_->top.get();
}

void EmbreeSceneManager::drop_watertight_scene() noexcept {
    const std::lock_guard<std::mutex> lock(watertight_mutex_);
    watertight_.reset();
}

}  // namespace tarn::embree
