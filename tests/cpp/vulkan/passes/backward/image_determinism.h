#pragma once
// Backward images do not depend on how a render is cut: each pixel seeds its
// streams from its position and pass index and keeps its state in its own
// work area slot, so a repeat and a render of one row per submission give
// the same bits.

#include <gtest/gtest.h>

#include <cstdint>

#include "common/requests/backward_request.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace vulkan_test {

// Renders `s` three times: as it is, again, and one row per submission;
// radiance and standard error must agree bit for bit.
inline void expect_same_image_in_any_row_bands(tarn::vulkan::VulkanSceneManager& s, int32_t spp, int32_t max_depth) {
    const tarn::requests::ProductRequest products{true, false, false, 0};
    const tarn::backend::ImageResult first = s.simulate_backward(spp, max_depth, products);
    const tarn::backend::ImageResult again = s.simulate_backward(spp, max_depth, products);
    s.set_optical_batch_budget(int64_t{s.sensor().width} * 16);  // one row per submission
    const tarn::backend::ImageResult banded = s.simulate_backward(spp, max_depth, products);
    EXPECT_EQ(first.radiance, again.radiance);
    EXPECT_EQ(first.radiance, banded.radiance);
    EXPECT_EQ(first.standard_error, banded.standard_error);
}

}  // namespace vulkan_test
