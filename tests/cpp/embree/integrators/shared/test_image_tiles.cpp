#include "embree/integrators/shared/image_tiles.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using tarn::embree::ImageTiles;

// Every pixel lies in exactly one tile, also where the tiles overhang the
// image edge; tiles shrink until every worker has several, but not below 1.
class ImageTilesCover : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(ImageTilesCover, EveryPixelOnce) {
    const auto [width, height, threads] = GetParam();
    const ImageTiles tiles(width, height, threads);
    std::vector<int> seen(static_cast<std::size_t>(width) * height, 0);
    for (int32_t t = 0; t < tiles.count; ++t)
        tiles.for_each_pixel(t, [&](int32_t x, int32_t y) {
            ASSERT_TRUE(x >= 0 && x < width && y >= 0 && y < height) << x << "," << y;
            ++seen[static_cast<std::size_t>(y) * width + x];
        });
    for (const int n : seen) EXPECT_EQ(n, 1);
    EXPECT_TRUE(tiles.count >= 4 * threads || tiles.side == 1) << tiles.side << " " << tiles.count;
}

// The rows of the tiles (where a tile's products are made once it has
// finished) cover every pixel once.
TEST_P(ImageTilesCover, EveryPixelOnceInRows) {
    const auto [width, height, threads] = GetParam();
    const ImageTiles tiles(width, height, threads);
    std::vector<int> seen(static_cast<std::size_t>(width) * height, 0);
    for (int32_t t = 0; t < tiles.count; ++t)
        tiles.for_each_row(t, [&](int32_t y, int32_t x0, int32_t x1) {
            ASSERT_TRUE(y >= 0 && y < height && x0 >= 0 && x0 < x1 && x1 <= width) << y << ": " << x0 << ".." << x1;
            for (int32_t x = x0; x < x1; ++x) ++seen[static_cast<std::size_t>(y) * width + x];
        });
    for (const int n : seen) EXPECT_EQ(n, 1);
}

// Blocks of a tile hold each of its pixels once, at most bw x bh of them, in
// one bw x bh window.
TEST_P(ImageTilesCover, EveryPixelOnceInBlocks) {
    const auto [width, height, threads] = GetParam();
    const ImageTiles tiles(width, height, threads);
    std::vector<int> seen(static_cast<std::size_t>(width) * height, 0);
    for (int32_t t = 0; t < tiles.count; ++t)
        tiles.for_each_block(t, 4, 2, [&](const int32_t* xs, const int32_t* ys, int count) {
            ASSERT_TRUE(count >= 1 && count <= 8) << count;
            for (int k = 0; k < count; ++k) {
                ASSERT_TRUE(xs[k] >= 0 && xs[k] < width && ys[k] >= 0 && ys[k] < height) << xs[k] << "," << ys[k];
                EXPECT_TRUE(xs[k] - xs[0] < 4 && xs[0] - xs[k] < 4 && ys[k] - ys[0] < 2 && ys[k] >= ys[0]);
                ++seen[static_cast<std::size_t>(ys[k]) * width + xs[k]];
            }
        });
    for (const int n : seen) EXPECT_EQ(n, 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImageTilesCover,
                         ::testing::Values(std::make_tuple(256, 256, 8), std::make_tuple(37, 21, 3),
                                           std::make_tuple(1, 1, 4), std::make_tuple(17, 3, 64)));

TEST(ImageTiles, AnEmptyImageHasNoTiles) {
    EXPECT_EQ(ImageTiles(0, 5, 2).count, 0);
    EXPECT_EQ(ImageTiles(-3, 5, 2).count, 0);
}

}  // namespace
