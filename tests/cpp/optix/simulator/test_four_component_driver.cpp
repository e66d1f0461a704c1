// The four-component driver with recorded launches: its request checks and
// the hit records each launch carries when scenes alternate.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/cpp/optix/simulator/driver_fixture.h"

namespace {

using namespace tarn;

class FourComponentDriver : public test::DriverTest {};

TEST_F(FourComponentDriver, NoSamplesCreateNoPipeline) {
    build_scene(3, 2);
    try {
        // A zero sample count must be refused with std::invalid_argument. Were the call to return,
        // FAIL would end the test at once and the pipeline count below would go unchecked.
        simulator().simulate_four_component(*scene_, 0, 0xFFFFFFFFu);
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "num_samples must be > 0");
    }
    // A zero here shows that the sample check comes before any pipeline is built.
    EXPECT_EQ(library_.live("pipelines"), 0);
}

TEST_F(FourComponentDriver, LabelsAndFractionsPerPixel) {
    build_scene(3, 2);
    test::LaunchProbe probe;
    probe.write = [](const TarnTestOptixLaunch& at, const optix::LaunchParams& p) {
        // Row-major index in a launch 3 pixels wide: column 2 of row 1 is 1 * 3 + 2 = 5, the last
        // pixel.
        const uint32_t pixel = at.index[1] * 3 + at.index[0];
        reinterpret_cast<uint8_t*>(p.four_component_results[0])[pixel] = static_cast<uint8_t>(pixel % 5);
        // Each pixel owns four floats and only the last is written. Pixel 5 writes element 5 * 4 +
        // 3 = 23 with 0.25 * 5 = 1.25, the value checked below, so a wrong stride or a lost tail
        // would show.
        reinterpret_cast<float*>(p.four_component_results[1])[pixel * 4 + 3] = 0.25f * static_cast<float>(pixel);
    };
    attach("__raygen__four_component", probe);
    const results::FourComponentResult r = simulator().simulate_four_component(*scene_, 8, 0xFFFFFFFFu);
    ASSERT_EQ(probe.launches.size(), 1u);
    EXPECT_EQ(probe.launches[0].params.four_component_samples, 8);
    EXPECT_EQ(probe.launches[0].params.terrain_instance, -1);
    EXPECT_EQ(r.labels, (std::vector<uint8_t>{0, 1, 2, 3, 4, 0}));
    ASSERT_EQ(r.fractions.size(), 24u);
    EXPECT_EQ(r.fractions[23], 1.25f);
    EXPECT_EQ(r.execution.executor, "optix.cuda.four_component");
    EXPECT_TRUE(r.execution.field_program_key.empty());
}

// Scenes A, B, A, with backward calls between: the four-component table is
// never left pointing at another scene's (or freed) hit records.
TEST_F(FourComponentDriver, EachLaunchCarriesItsOwnScenesHitRecords) {
    build_scene(3, 2);
    optix::SceneManager other(*context_);
    build_scene_on(other, 2, 2, 2);
    test::LaunchProbe probe, image;
    attach("__raygen__four_component", probe);
    attach("__raygen__backward", image);
    optix::SceneManager* order[] = {scene_.get(), &other, scene_.get()};
    for (optix::SceneManager* s : order) {
        // The backward call runs on the scene that the next four-component call does not use, so
        // any scene state left behind by it is the wrong one for that launch.
        simulator().simulate(s == scene_.get() ? other : *scene_, 1, 4, {}, {});
        simulator().simulate_four_component(*s, 4, 0xFFFFFFFFu);
        const optix::HitGroupData expected = s->get_hitgroup_data()[0];
        ASSERT_FALSE(probe.launches.empty());
        EXPECT_EQ(std::memcmp(&probe.launches.back().first_hit_record, &expected, sizeof(expected)), 0);
        const optix::SceneData data = s->get_scene_data();
        EXPECT_EQ(std::memcmp(&probe.launches.back().params.scene, &data, sizeof(data)), 0);
    }
    // The scene manager `other` is a local and ends with this test body, while the simulator
    // belongs to the fixture. Releasing the simulator here keeps it from outliving a scene it has
    // launched.
    simulator_.reset();
}

}  // namespace
