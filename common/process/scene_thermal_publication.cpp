/*
 * Forwards thermal reads and writes to the host scene and holds the one snapshot that a rollback
 * consumes.
 */
#include "common/process/scene_thermal_publication.h"

#include <utility>

namespace tarn::backend {

int32_t SceneThermalPublication::n_primitives() { return host_.n_primitives(); }

void SceneThermalPublication::publish_primitive_temperatures(const std::vector<float>& t) {
    host_.set_primitive_temperatures(t);
}

void SceneThermalPublication::publish_primitive_emissivities(const std::vector<float>& e) {
    host_.set_primitive_emissivities(e);
}

void SceneThermalPublication::snapshot_primitive_thermal_state() {
    // Replaces a snapshot still held from before.
    snapshot_.emplace(host_.snapshot_primitive_thermal_state());
}

void SceneThermalPublication::restore_primitive_thermal_state() noexcept {
    // The optional is dereferenced unchecked and its content moved out, so each restore needs its
    // own snapshot taken beforehand.
    host_.restore_primitive_thermal_state(std::move(*snapshot_));
}

}  // namespace tarn::backend
