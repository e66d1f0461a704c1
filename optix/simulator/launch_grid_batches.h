#pragma once
// How a long launch is cut: a grid of width x height x depth launch indices
// into boxes of at most a count of indices, launched one after another with
// a look for Ctrl-C between them. Depth is the slowest axis: a box takes
// whole slices of the grid when one fits, else whole rows of one slice,
// else a part of one row. The programs sum per output over depth (or over
// x along a row), so every output receives its terms in the order of an
// uncut launch and the results do not depend on the cut. The cut depends
// only on the counts.

#include <algorithm>
#include <cstdint>

#include "common/execution/caller_check.h"
#include "common/execution/work_batches.h"
#include "optix/context/optix_context.h"
#include "optix/device/cuda_device.h"

namespace tarn::optix {

// Indices per launch of the drivers that cut their grids: a small fraction
// of a second of work on a modest device, and on the module's test twin,
// which runs a launch on one host thread.
inline constexpr std::uint64_t kDeviceLaunchBatchItems = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kTwinLaunchBatchItems = std::uint64_t{1} << 15;

struct LaunchBox {
    std::uint32_t origin[3] = {0, 0, 0};
    std::uint32_t size[3] = {0, 0, 0};
};

// Calls f(box) for every box of the grid, in order; nothing for an empty
// grid.
template <class F>
void for_each_launch_box(std::uint32_t width, std::uint32_t height, std::uint32_t depth, std::uint64_t items, F&& f) {
    if (width == 0 || height == 0 || depth == 0) return;
    items = items > 0 ? items : 1;
    const std::uint64_t slice = std::uint64_t{width} * height;
    const auto box = [&](std::uint64_t x, std::uint64_t y, std::uint64_t z, std::uint64_t w, std::uint64_t h,
                         std::uint64_t d) {
        LaunchBox b;
        b.origin[0] = static_cast<std::uint32_t>(x);
        b.origin[1] = static_cast<std::uint32_t>(y);
        b.origin[2] = static_cast<std::uint32_t>(z);
        b.size[0] = static_cast<std::uint32_t>(w);
        b.size[1] = static_cast<std::uint32_t>(h);
        b.size[2] = static_cast<std::uint32_t>(d);
        f(static_cast<const LaunchBox&>(b));
    };
    if (slice <= items) {
        backend::for_each_work_batch(depth, items / slice, [&](const backend::WorkBatch& z) {
            box(0, 0, z.first, width, height, z.count);
        });
        return;
    }
    for (std::uint64_t z = 0; z < depth; ++z) {
        if (width <= items) {
            backend::for_each_work_batch(height, items / width, [&](const backend::WorkBatch& y) {
                box(0, y.first, z, width, y.count, 1);
            });
            continue;
        }
        for (std::uint64_t y = 0; y < height; ++y) {
            backend::for_each_work_batch(width, items, [&](const backend::WorkBatch& x) {
                box(x.first, y, z, x.count, 1, 1);
            });
        }
    }
}

// Runs launch(box) for every box: the caller check before each, and after
// each a wait for the device (`sync_step` names it), so that a stop comes at
// most one batch after it is asked for.
template <class Launch>
void run_launch_boxes(std::uint32_t width, std::uint32_t height, std::uint32_t depth, std::uint64_t items,
                      const char* sync_step, Launch&& launch) {
    for_each_launch_box(width, height, depth, items, [&](const LaunchBox& box) {
        backend::check_caller();
        launch(box);
        check_cuda(cuda::synchronize(), sync_step);
    });
}

// Indices in the largest box of the cut (what per-batch buffers hold).
inline std::uint64_t largest_launch_box(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                        std::uint64_t items) {
    if (width == 0 || height == 0 || depth == 0) return 0;
    items = items > 0 ? items : 1;
    const std::uint64_t slice = std::uint64_t{width} * height;
    if (slice <= items) return slice * std::min<std::uint64_t>(depth, items / slice);
    if (width <= items) return std::uint64_t{width} * std::min<std::uint64_t>(height, items / width);
    return items;
}

}  // namespace tarn::optix
