#pragma once
// The publication part of a coupled process's scene, the same on every
// backend: the scene manager's own primitive count, temperature and
// emissivity setters, and its thermal snapshot, kept here for the rollback.
// A backend adds its trace.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/process/coupled_process_scene.h"

namespace tarn::backend {

template <class Scene>
class SceneThermalPublication : public CoupledProcessScene {
public:
    explicit SceneThermalPublication(Scene& scene) : scene_(scene) {}

    int32_t n_primitives() override { return scene_.n_primitives(); }
    void publish_primitive_temperatures(const std::vector<float>& t) override { scene_.set_primitive_temperatures(t); }
    void publish_primitive_emissivities(const std::vector<float>& e) override { scene_.set_primitive_emissivities(e); }
    void snapshot_primitive_thermal_state() override { snapshot_.emplace(scene_.snapshot_primitive_thermal_state()); }
    void restore_primitive_thermal_state() noexcept override {
        scene_.restore_primitive_thermal_state(std::move(*snapshot_));
    }

protected:
    ~SceneThermalPublication() = default;
    Scene& scene_;

private:
    std::optional<decltype(std::declval<const Scene&>().snapshot_primitive_thermal_state())> snapshot_;
};

}  // namespace tarn::backend
