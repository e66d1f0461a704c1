#pragma once
// The publication part of a coupled process's scene, the same on every
// backend: the host scene's primitive count, temperature and emissivity
// setters, and its thermal snapshot, kept here for the rollback. A backend
// adds its trace.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/process/coupled_process_scene.h"
#include "common/scene/host_scene.h"
#include "common/scene/primitive_thermal_snapshot.h"

namespace tarn::backend {

class SceneThermalPublication : public CoupledProcessScene {
public:
    explicit SceneThermalPublication(HostScene& scene) : host_(scene) {}

    int32_t n_primitives() override;
    void publish_primitive_temperatures(const std::vector<float>& t) override;
    void publish_primitive_emissivities(const std::vector<float>& e) override;
    void snapshot_primitive_thermal_state() override;
    void restore_primitive_thermal_state() noexcept override;

protected:
    ~SceneThermalPublication() = default;

private:
    HostScene& host_;
    std::optional<PrimitiveThermalSnapshot> snapshot_;
};

}  // namespace tarn::backend
