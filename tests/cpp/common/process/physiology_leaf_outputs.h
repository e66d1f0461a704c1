#pragma once
// A GPU physiology solve whose request does not ask for the leaf outputs, in
// both modes: the leaf outputs (and in energy mode the energy terms) stay
// empty; the converged flags, and in energy mode the temperatures, come back
// with the values of a solve that asks for everything.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "common/process/physiology_request_view.h"
#include "common/process/physiology_result.h"
#include "physiology_request_fixture.h"

namespace tarn::test {

inline void expect_leaf_outputs_on_request(
    const std::function<backend::PhysiologyResult(const backend::PhysiologyRequestView&)>& solve) {
    for (const bool energy : {false, true}) {
        SCOPED_TRACE(energy ? "energy mode" : "leaf only");
        PhysiologyRequest request(3, 2, energy);
        const backend::PhysiologyResult full = solve(request.view);
        request.view.return_outputs = false;
        const backend::PhysiologyResult bare = solve(request.view);
        using Column = std::vector<float> backend::PhysiologyResult::*;
        for (const Column c : {&backend::PhysiologyResult::an, &backend::PhysiologyResult::gs,
                               &backend::PhysiologyResult::ci, &backend::PhysiologyResult::phi_f}) {
            EXPECT_EQ((full.*c).size(), 3u);
            EXPECT_TRUE((bare.*c).empty());
        }
        for (const Column c : {&backend::PhysiologyResult::net_radiation, &backend::PhysiologyResult::sensible_heat,
                               &backend::PhysiologyResult::latent_heat}) {
            EXPECT_EQ((full.*c).size(), energy ? 3u : 0u);
            EXPECT_TRUE((bare.*c).empty());
        }
        EXPECT_EQ(bare.converged, full.converged);
        EXPECT_EQ(full.converged.size(), 3u);
        EXPECT_EQ(bare.temperature, full.temperature);
        EXPECT_EQ(full.temperature.size(), energy ? 3u : 0u);
    }
}

}  // namespace tarn::test
