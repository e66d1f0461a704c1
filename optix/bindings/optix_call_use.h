#pragma once
// What an OptiX call holds while it runs: its simulator to itself (launch
// buffers, tables, pipelines) and, when it takes one, its scene for a run
// (a simulation reads and refreshes the scene's device data) or for a
// change (a process that commits into it). Another thread, or a callback of
// the running call, is refused as in use instead of racing it.

#include <optional>

#include "common/execution/scene_use_guard.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/simulator.h"

namespace tarn::bindings {

template <class SceneUse = backend::SceneRun>
class OptixCallUse {
public:
    OptixCallUse(optix::Simulator& simulator, const optix::SceneManager* scene) : simulator_(simulator) {
        if (scene != nullptr) scene_.emplace(scene->use_guard());
    }

private:
    optix::SimulatorUse simulator_;
    std::optional<SceneUse> scene_;
};

}  // namespace tarn::bindings
