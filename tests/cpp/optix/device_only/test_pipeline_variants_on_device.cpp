// The simulator's pipeline variants linked by a real OptiX driver against the
// device programs' module files: the entry names, payload and attribute
// counts and launch-parameter name must match what the programs declare.
// Skipped without a GPU, an SDK build or the module files
// (TARN_OPTIX_MODULE_DIR).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "optix/context/optix_context.h"
#include "optix/simulator/simulator.h"
#include "tests/cpp/optix/device_only/device_programs_run.h"

namespace {

TEST(PipelineVariantsOnDevice, EveryVariantLinksAgainstTheDevicePrograms) {
    const char* modules = nullptr;
    const std::string missing = tarn::test::device_programs_unavailable(modules);
    if (!missing.empty()) GTEST_SKIP() << missing;
    auto context = std::make_shared<tarn::OptiXContext>(0, "");
    tarn::optix::Simulator simulator(context, modules);
    using S = tarn::optix::Simulator;
    const std::function<void(S&)> creators[] = {
        [](S& s) { s.ensure_backward_pipeline(false, false, false, false, false); },
        [](S& s) { s.ensure_backward_pipeline(true, false, false, false, false); },
        [](S& s) { s.ensure_backward_pipeline(false, true, false, false, false); },
        [](S& s) { s.ensure_backward_pipeline(false, false, false, true, false); },
        [](S& s) { s.ensure_backward_pipeline(false, false, false, false, true); },
        [](S& s) { s.ensure_backward_pipeline(false, false, true, false, false); },
        [](S& s) { s.ensure_dynamic_backward_pipeline(false, false, false); },
        [](S& s) { s.ensure_dynamic_backward_pipeline(true, false, false); },
        [](S& s) { s.ensure_dynamic_backward_pipeline(false, false, true); },
        [](S& s) { s.ensure_dynamic_backward_pipeline(false, true, false); },
        [](S& s) { s.ensure_forward_pipeline(false); },
        [](S& s) { s.ensure_forward_pipeline(true); },
        [](S& s) { s.ensure_flux_pipeline(false); },
        [](S& s) { s.ensure_flux_pipeline(true); },
        [](S& s) { s.ensure_lidar_pipeline(false); },
        [](S& s) { s.ensure_lidar_pipeline(true); },
        [](S& s) { s.ensure_four_component_pipeline(); },
        [](S& s) { s.init_mw_pipeline(); },
        [](S& s) { s.init_mw_active_pipeline(); },
        [](S& s) { s.init_eb_pipeline(); },
        [](S& s) { s.init_eb_mb_pipeline(); },
        [](S& s) { s.init_tvl_pipeline(); },
        [](S& s) { s.init_eb_mb_mesh_pipeline(false); },
        [](S& s) { s.init_eb_mb_mesh_pipeline(true); },
    };
    for (std::size_t v = 0; v < tarn::optix::kPipelineVariantCount; ++v) {
        SCOPED_TRACE(v);
        EXPECT_NO_THROW(creators[v](simulator));
        EXPECT_NE(simulator.pipeline(static_cast<tarn::optix::PipelineVariant>(v)), nullptr);
    }
}

}  // namespace
