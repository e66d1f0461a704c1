/*
 * Checks that require_placement looks at where a mesh's bounding box lands in the world, and not
 * just at the transform's own entries, and that each refusal names the row and the broken rule.
 */
#include "common/validation/placement_validation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../failure_message.h"

namespace {

using tarn::test::failure;

TEST(PlacementValidation, ThePlacedBoxOfTheMeshMustStayInTheWorld) {
    // A mesh from (0, 0, 0) to (1e4, 1, 1) in its own space.
    const tarn::backend::MeshBounds box{{0, 0, 0}, {1e4f, 1, 1}};
    // Row-major 3 x 4 matrix: x becomes scale * x + tx. With scale 1e5 and tx -9e8 the far corner
    // lands at 1e9 - 9e8 = 1e8, inside the limit.
    const auto placed = [](float scale, float tx) {
        return std::vector<float>{scale, 0, 0, tx, 0, scale, 0, 0, 0, 0, scale, 0};
    };
    const std::string outside = "row 3 places the mesh: its world box must be finite and within +-1e+09";
    struct Case {
        std::vector<float> xform;
        std::string message;
    };
    const std::vector<Case> cases = {
        {placed(1.0f, 0.0f), ""},
        {placed(1e5f, -9e8f), ""},
        {placed(1e6f, 0.0f), outside},  // the far corner lands at 1e10
        {placed(1.0f, 1e9f), outside},  // the translation alone is allowed; the box is not
        {placed(1.0f, 2e9f), "row 3 translation must be finite and within +-1e+09"},
        {placed(0.0f, 0.0f), "row 3 must have an invertible linear part (no scale below 1e-06 or above 1e+06)"},
    };
    for (std::size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(failure([&] { tarn::backend::require_placement("row 3", cases[k].xform.data(), box); }),
                  cases[k].message)
            << k;
}

}  // namespace
