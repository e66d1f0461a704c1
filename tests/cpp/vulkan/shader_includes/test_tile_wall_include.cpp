// The tile wall rule of ray_geometry.glsl against the processor's
// (common/sampling/periodic_tiling.h, periodic_ray_entry.h,
// crossing_look_back.h, skip_start.h): every shader crosses a tile wall and
// enters the tile as the C++ walks do, to the bit, on tiles from 1 mm to
// 20 km, at their walls and corners, and for points rounding left just past
// a wall, and a walk through media starts its next ray from there alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/geometry/vector_math.h"
#include "common/sampling/periodic_ray_entry.h"
#include "common/sampling/periodic_tiling.h"
#include "common/sampling/skip_start.h"
#include "../float_words.h"
#include "../lavapipe_device.h"
#include "../probe_dispatch.h"

namespace {

using tarn::float3;
using vulkan_test::float_word;

class TileWallShader : public vulkan_test::LavapipeTest {};

struct Ray {
    float3 o, d;
    float w, h, top;
};

TEST_F(TileWallShader, AgreesWithTheProcessor) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Ray> rays = {
        {{0.5f, 0.25f, 0.1f}, tarn::normalized(float3{1, 0, 0.2f}), 1.0f, 0.5f, 1.0f},
        {{0.5f, 0.25f, 1.0f}, tarn::normalized(float3{0.3f, -1, -0.5f}), 1.0f, 0.5f, 1.0f},
        {{1.0f + 3e-7f, 0.25f, 0.1f}, tarn::normalized(float3{1, 0, 0.2f}), 1.0f, 0.5f, 1.0f},
        {{0.5f, 0.5f, 0.0f}, tarn::normalized(float3{1, 1, 0}), 1.0f, 1.0f, 1.0f},
        {{12345.678f, 9000.0f, 50.0f}, tarn::normalized(float3{1, 0, 0.2f}), 20000.0f, 20000.0f, 5000.0f},
        {{7654.322f, 9000.0f, 50.0f}, tarn::normalized(float3{-1, 0, 0.2f}), 20000.0f, 20000.0f, 5000.0f},
        {{3e-4f, 7e-4f, 0.0f}, tarn::normalized(float3{-1, 0.1f, 0}), 1e-3f, 1e-3f, 1e-3f},
        {{nan, 0.5f, 0.0f}, {1, 0, 0}, 1.0f, 1.0f, 1.0f},
        {{0.5f, 0.5f, 0.0f}, {0, 0, 1}, 1.0f, 1.0f, 1.0f},
        {{0.5f, 0.5f, 0.0f}, {1, 0, 0}, 0.0f, 1.0f, 1.0f},
        // Camera rays from above and beside the tile.
        {{-0.0043f, 0.0095f, 0.001f}, tarn::normalized(float3{1, 0.3f, -0.2f}), 0.01f, 0.01f, 0.0f},
        {{0.0095f, 0.0105f, 0.001f}, tarn::normalized(float3{0.1f, -1, -0.1f}), 0.01f, 0.01f, 0.0f},
        {{-0.5f, -0.1f, 0.2f}, tarn::normalized(float3{1, 1, -0.1f}), 2.0f, 1.0f, 0.0f},
        {{37.0f, -12.0f, 50.0f}, tarn::normalized(float3{0.6f, -0.2f, -0.7f}), 4.0f, 3.0f, 2.0f},
        {{1e4f, 2e4f, 1e4f}, tarn::normalized(float3{0.7f, 0.1f, -0.7f}), 2e4f, 2e4f, 100.0f},
        // 80 degrees from the nadir, 100 m up: the entry's rounding put its crossing of the top past the far edge.
        {{0x1.e7119p-6f, 0x1.11469ap-8f, 0x1.90072cp+6f}, tarn::normalized(float3{-0.9848078f, 0.0f, -0.1736482f}),
         0.01f, 0.0075f, 100.0f},
        // A photon 70 degrees from the zenith over a 1 mm tile 100 m up: the walk restarts on its own line.
        {{3e-4f, 4e-4f, 100.0004f}, tarn::normalized(float3{-0.9396926f, 0.0f, -0.3420201f}), 1e-3f, 7.5e-4f,
         100.00025f},
        // Grazing walks through leaves 10 km up, down and up: their skipping rays start off their line.
        {{0.7f, 1.3f, 10000.05f}, tarn::normalized(float3{0.9998f, 0.0f, -0.0175f}), 2.0f, 2.0f, 10000.1f},
        {{1.9f, 0.2f, 10000.05f}, tarn::normalized(float3{0.6f, 0.79f, 0.07f}), 2.0f, 2.0f, 10000.1f},
    };
    // A spread of directions from points across a 3 x 2 tile, its walls and beyond.
    for (int k = 0; k < 48; ++k) {
        const float a = 0.37f * static_cast<float>(k), z = -0.9f + 0.04f * static_cast<float>(k);
        const float3 o{-0.5f + 0.09f * static_cast<float>(k), 2.0f - 0.05f * static_cast<float>(k), 0.3f};
        rays.push_back({o, tarn::normalized(float3{std::cos(a), std::sin(a), z}), 3.0f, 2.0f, 1.0f});
    }
    std::vector<uint32_t> inputs, expected;
    for (const Ray& r : rays) {
        inputs.insert(inputs.end(), {float_word(r.o.x), float_word(r.o.y), float_word(r.o.z), float_word(r.w),
                                     float_word(r.d.x), float_word(r.d.y), float_word(r.d.z), float_word(r.h),
                                     float_word(r.top), 0u, 0u, 0u});
        const tarn::TileExit exit = tarn::periodic_tile_exit(r.o, r.d, r.w, r.h);
        float3 wrapped = r.o;
        if (exit.axis >= 0) tarn::wrap_periodic_position(wrapped, r.d, exit.axis, exit.t, r.w, r.h);
        float3 restarted = wrapped;
        const float back = tarn::tile_wall_restart(restarted, r.d);
        float3 entered = r.o;
        tarn::enter_periodic_tile(entered, r.d, r.w, r.h, r.top);
        float3 walked = r.o;
        tarn::wrap_through_tile(walked, r.d, r.w, r.h);
        float3 lined = r.o;
        const float along = exit.axis >= 0 ? tarn::wrap_onto_ray_line(lined, r.d, exit, r.w, r.h) : 0.0f;
        expected.insert(expected.end(),
                        {float_word(exit.t), static_cast<uint32_t>(exit.axis), float_word(wrapped.x),
                         float_word(wrapped.y), float_word(wrapped.z), float_word(restarted.x),
                         float_word(restarted.y), float_word(restarted.z), float_word(back), float_word(entered.x),
                         float_word(entered.y), float_word(entered.z), float_word(walked.x),
                         float_word(walked.y), float_word(walked.z), float_word(along),
                         float_word(tarn::tile_exit_tie(r.o, r.d, exit.t))});
        // A walk through media: its wall point, and its skipping ray from there.
        float3 media_wall = r.o;
        if (exit.axis >= 0) tarn::wrap_onto_opposite_wall(media_wall, r.d, exit.axis, exit.t, r.w, r.h);
        const float e = tarn::crossing_look_back(media_wall, tarn::look_back_floor(std::max(r.w, r.h)));
        const tarn::SkipStart start = tarn::skip_start(media_wall, r.d, e);
        const float3 n = tarn::normalized(float3{0.3f, 0.0f, 0.95f});
        const float along_t = 0.37f * r.w;
        const uint32_t skips =
            (tarn::off_line_skips(start, media_wall, r.d, e, along_t, n, true) ? 1u : 0u) |
            (tarn::off_line_skips(start, media_wall, r.d, e, along_t, n, false) ? 2u : 0u);
        expected.insert(expected.end(),
                        {float_word(media_wall.x), float_word(media_wall.y), float_word(media_wall.z),
                         float_word(start.start.x), float_word(start.start.y), float_word(start.start.z),
                         float_word(start.plane_reach), float_word(start.lift),
                         float_word(tarn::line_distance(along_t, n, r.d, start.lift)), skips,
                         float_word(tarn::boundary_wall_tie(tarn::tile_exit_tie(r.o, r.d, exit.t)))});
    }
    const vulkan_test::Probe probe(context(), "tile_wall_probe.spv", 2);
    const uint32_t groups = static_cast<uint32_t>((rays.size() + 63) / 64);
    const std::vector<uint32_t> device =
        probe.run({inputs, std::vector<uint32_t>(expected.size(), 7u)}, groups)[1];
    ASSERT_EQ(device.size(), expected.size());
    constexpr std::size_t kWords = 28;
    const char* names[kWords] = {"exit t",       "axis",         "wrapped x",        "wrapped y",
                                 "wrapped z",    "restart x",    "restart y",        "restart z",
                                 "restart distance", "entered x", "entered y",       "entered z",
                                 "walked x",     "walked y",     "walked z",         "walked distance",
                                 "exit tie",     "media wall x", "media wall y",     "media wall z",
                                 "skip start x", "skip start y", "skip start z",     "plane reach",
                                 "lift",         "line distance", "skips (crossed 1, wall 2)", "boundary tie"};
    for (std::size_t i = 0; i < rays.size(); ++i)
        for (std::size_t k = 0; k < kWords; ++k)
            EXPECT_EQ(device[kWords * i + k], expected[kWords * i + k]) << "ray " << i << ": " << names[k];
}

}  // namespace
