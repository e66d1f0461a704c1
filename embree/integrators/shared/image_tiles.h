#pragma once
// Square tiles of an image that workers take one at a time from a shared
// counter, so that busy regions are shared by all of them: 16 pixels a side,
// or smaller until every worker has several tiles to take.

#include <algorithm>
#include <cstdint>

namespace tarn::embree {

struct ImageTiles {
    int32_t width = 0, height = 0;
    int32_t side = 16;
    int32_t across = 0;  // tiles in a row
    int32_t count = 0;

    ImageTiles(int32_t image_width, int32_t image_height, int threads)
        : width(std::max(image_width, 0)), height(std::max(image_height, 0)) {
        cut(16);
        while (side > 1 && count < 4 * threads) cut(side / 2);
    }

    // Calls pixel(x, y) for every pixel of tile `tile`, row by row.
    template <class Pixel>
    void for_each_pixel(int32_t tile, Pixel&& pixel) const {
        const int32_t x0 = (tile % across) * side, y0 = (tile / across) * side;
        const int32_t x1 = std::min(x0 + side, width), y1 = std::min(y0 + side, height);
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) pixel(x, y);
    }

    // Calls row(y, x0, x1) for every row of tile `tile`: pixels x0 .. x1 - 1 of row y.
    template <class Row>
    void for_each_row(int32_t tile, Row&& row) const {
        const int32_t x0 = (tile % across) * side, y0 = (tile / across) * side;
        const int32_t x1 = std::min(x0 + side, width), y1 = std::min(y0 + side, height);
        for (int32_t y = y0; y < y1; ++y) row(y, x0, x1);
    }

    // Calls block(xs, ys, count) for every block of bw x bh pixels of tile
    // `tile` (fewer at its edges), the pixels of a block row by row.
    template <class Block>
    void for_each_block(int32_t tile, int32_t bw, int32_t bh, Block&& block) const {
        constexpr int32_t kMaxBlock = 64;
        if (bw < 1 || bh < 1 || bw * bh > kMaxBlock) return;
        const int32_t x0 = (tile % across) * side, y0 = (tile / across) * side;
        const int32_t x1 = std::min(x0 + side, width), y1 = std::min(y0 + side, height);
        int32_t xs[kMaxBlock], ys[kMaxBlock];
        for (int32_t by = y0; by < y1; by += bh) {
            for (int32_t bx = x0; bx < x1; bx += bw) {
                int count = 0;
                for (int32_t y = by; y < std::min(by + bh, y1); ++y) {
                    for (int32_t x = bx; x < std::min(bx + bw, x1); ++x) {
                        xs[count] = x;
                        ys[count] = y;
                        ++count;
                    }
                }
                block(static_cast<const int32_t*>(xs), static_cast<const int32_t*>(ys), count);
            }
        }
    }

private:
    void cut(int32_t s) {
        side = s;
        across = (width + s - 1) / s;
        count = across * ((height + s - 1) / s);
    }
};

}  // namespace tarn::embree
