#include "common/turbid/turbid_scene_residency.h"

#include <stdexcept>

namespace tarn::backend {

void TurbidSceneResidency::fail_commit_if(const char* stage) {
    if (announced_stages != nullptr) announced_stages->emplace_back(stage);
    // An empty name never matches a checkpoint, so a failure fires once.
    if (armed_commit_failure.empty() || armed_commit_failure != stage) return;
    armed_commit_failure.clear();
    throw std::runtime_error(std::string("Injected ") + backend_name + " Turbid commit failure: " + stage);
}

}  // namespace tarn::backend
