/*
 * Turns a process trace call into a render request, runs the supplied renderer and moves out both
 * faces.
 */
#include "embree/processes/cpu_coupled_scene.h"

#include "common/process/process_trace_request.h"

namespace tarn::embree {

backend::ProcessTraceFaces CpuCoupledScene::trace(const backend::ProcessTraceCall& call) {
    EnergyBalanceResult r = render_(scene_, backend::process_trace_request(call));
    return {std::move(r.top), std::move(r.bottom)};
}

}  // namespace tarn::embree
