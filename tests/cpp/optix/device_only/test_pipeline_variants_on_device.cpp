// On a GPU: every one of the 24 pipeline variants creates its modules from
// the module files nvcc made and links its pipeline through the driver's
// OptiX library, which resolves the files' intrinsics and checks the entry
// names, payload and attribute counts and launch-parameter name; so does
// each diffuse variant asked for its other ray generation. Skipped without
// a GPU or an SDK build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "optix/context/optix_context.h"
#include "optix/simulator/simulator.h"
#include "tests/cpp/optix/device_only/device_programs_run.h"

namespace {

TEST(PipelineVariantsOnDevice, EveryVariantCreatesItsModulesAndLinksItsPipeline) {
    const char* modules = nullptr;
    const std::string missing = tarn::test::device_programs_unavailable(
        modules, "that every pipeline variant creates its modules and links its pipeline through the driver");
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
    // The diffuse variants' other entry: the turbid flag flipped.
    tarn::optix::Simulator other(context, modules);
    EXPECT_NO_THROW(other.ensure_dynamic_backward_pipeline(true, true, false));
    EXPECT_NO_THROW(other.ensure_dynamic_backward_pipeline(true, false, true));
    EXPECT_NE(other.pipeline(tarn::optix::PipelineVariant::dynamic_backward_diffuse), nullptr);
    EXPECT_NE(other.pipeline(tarn::optix::PipelineVariant::dynamic_backward_turbid_diffuse), nullptr);
}

}  // namespace
