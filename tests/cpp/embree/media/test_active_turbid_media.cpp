/*
 * Checks the set of turbid media that a ray is inside, and the probe that fills this set for a
 * starting point. The first test drives the set alone through toggle. The others build small box
 * scenes and ask media_containing_origin which boxes hold a point, reading the answer as parallel
 * lists of instance and medium ids. The probe cases run with and without a homogeneous medium
 * where both should agree, and the last test expects exceptions rather than truncated sets.
 */
#include "common/transport/active_turbid_media.h"
#include "embree/media/media_containing_origin.h"
#include "embree/scene_rays.h"

#include <gtest/gtest.h>

#include "common/transport/transport_failure.h"
#include "embree/embree_scene_manager.h"
#include "../scene_test_fixtures.h"

namespace {

using namespace tarn;
using tarn::transport::ActiveTurbidMedia;
using tarn::embree::EmbreeSceneManager;
using tarn::embree::media_containing_origin;

TEST(ActiveTurbidMedia, ToggleKeepsInsertionOrderAndRefusesANinthEntry) {
    ActiveTurbidMedia a;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(a.toggle(10 + i, i));
    EXPECT_TRUE(a.toggle(99, 0));  // removal ignores the medium argument
    // Instances 1 and 2 each move down a slot together with their media 11 and 12, so the two
    // arrays stay aligned.
    ASSERT_EQ(a.count, 2);
    EXPECT_EQ(a.instance_ids[0], 1);
    EXPECT_EQ(a.medium_ids[1], 12);
    // The first call enters instance 7 and the second leaves it, which restores the previous set.
    EXPECT_TRUE(a.toggle(5, 7));
    EXPECT_TRUE(a.toggle(5, 7));
    EXPECT_EQ(a.count, 2);
    // Two entries remain, so keys 3 to 8 fill the set to 8. They all share medium 0: entries are
    // told apart by instance, not by medium.
    for (int i = 3; i < 9; ++i) EXPECT_TRUE(a.toggle(0, i));
    EXPECT_FALSE(a.toggle(0, 100));
    EXPECT_EQ(a.count, 8);
}

// Materials: 0 ground, 1 bounds medium 0, 2 bounds medium 1.
struct MediaScene {
    EmbreeSceneManager s;
    MediaScene(int32_t orientation0, bool homogeneous, int boxes = 1) {
        for (int m = 0; m < 3; ++m) s.add_material(MaterialType::Lambertian, -1, EnergyPolicy::Reject, kNoSurfaceModelId);
        s.set_optical_turbid_media({1, 1}, {0, 0}, {orientation0, 1}, {0, 0}, {-1, 0, 1});
        if (homogeneous) s.set_homogeneous_medium(1, 0, 280.0f, 1.0f, 0.5f);
        const int32_t a = test::add_box_mesh(s, {-1, -1, 0}, {1, 1, 2}, 1);
        const int32_t b = test::add_box_mesh(s, {0, -1, 1}, {2, 1, 3}, 2);
        // Copies of box a stand 10 apart in z, each 2 high, so they never touch and an upward ray
        // crosses two faces per copy.
        for (int i = 0; i < boxes; ++i) s.add_instance(a, 0, 0, static_cast<float>(10 * i), 1);
        // Added after the copies of a, so its instance id equals `boxes`: 1 by default, which the
        // order check in the probe test relies on.
        s.add_instance(b, 0, 0, 0, 1);
        s.build();
    }
};

TEST(ActiveTurbidMedia, ProbeMethodFollowsOrientationAndFirstCrossings) {
    for (const bool homogeneous : {false, true}) {
        MediaScene outward(1, homogeneous);
        const embree::SceneRays rays = outward.s.rays("tracing rays");
        const float3 up{0, 0, 1};
        EXPECT_EQ(media_containing_origin(rays, {-5, 0, 0.5f}, up, 0.0f).count, 0) << homogeneous;
        // x = -0.5 lies in box a (-1 to 1) but short of box b, which starts at x = 0.
        const auto one = media_containing_origin(rays, {-0.5f, 0, 0.5f}, up, 0.0f);
        ASSERT_EQ(one.count, 1) << homogeneous;
        EXPECT_EQ(one.medium_ids[0], 0);
        const auto two = media_containing_origin(rays, {0.5f, 0, 1.5f}, up, 0.0f);
        ASSERT_EQ(two.count, 2) << homogeneous;
        EXPECT_EQ(two.instance_ids[0], 0);  // box a's top is met first
        EXPECT_EQ(two.instance_ids[1], 1);
    }
    MediaScene inward(-1, false);  // medium 0 declared with inward normals: the same point is outside it
    EXPECT_EQ(media_containing_origin(inward.s.rays("tracing rays"), {-0.5f, 0, 0.5f}, {0, 0, 1}, 0.0f).count, 0);
}

// A homogeneous medium that no mesh bounds: the vegetation around a point
// must still be found.
TEST(ActiveTurbidMedia, UnboundedHomogeneousMediumDoesNotHideVegetation) {
    EmbreeSceneManager s;
    s.add_material(MaterialType::Lambertian, -1, EnergyPolicy::Reject, kNoSurfaceModelId);
    // The material map has a single entry, material 0 to medium 0, so no mesh can refer to medium
    // 1.
    s.set_optical_turbid_media({1.0f, 0.0f}, {0, 0}, {1, 1}, {0.0f, 0.0f}, {0});
    s.set_homogeneous_medium(1, 0, 280.0f, 1.0f, 0.5f);
    s.add_instance(test::add_box_mesh(s, {-1, -1, 0}, {1, 1, 2}, 0), 0, 0, 0, 1);
    s.build();
    const auto inside = media_containing_origin(s.rays("tracing rays"), {0.1f, 0.2f, 0.5f}, {0, 0, 1}, 0.0f);
    ASSERT_EQ(inside.count, 1);
    EXPECT_EQ(inside.medium_ids[0], 0);
}

TEST(ActiveTurbidMedia, CapacityLimitsRaiseTransportFailuresInBothMethods) {
    for (const bool homogeneous : {false, true}) {
        // 130 boxes give 260 crossings above the origin. It lies below them all, so the failure
        // comes from the number of crossings, not from the number of media held.
        MediaScene stack(1, homogeneous, /*boxes=*/130);
        try {
            media_containing_origin(stack.s.rays("tracing rays"), {-0.5f, 0, -5}, {0, 0, 1}, 0.0f);
            ADD_FAILURE() << "expected a transport failure";
        } catch (const backend::TransportFailure& f) {
            EXPECT_EQ(f.code(), 1u) << homogeneous;
        }
    }
    for (const bool homogeneous : {false, true}) {
        EmbreeSceneManager s;  // nine nested media around the origin
        std::vector<int32_t> map;
        for (int m = 0; m < 9; ++m) {
            s.add_material(MaterialType::Lambertian, -1, EnergyPolicy::Reject, kNoSurfaceModelId);
            map.push_back(m);
        }
        s.set_optical_turbid_media(std::vector<float>(9, 1.0f), std::vector<int32_t>(9, 0), std::vector<int32_t>(9, 1),
                                   std::vector<float>(9, 0.0f), map);
        if (homogeneous) s.set_homogeneous_medium(0, 0, 280.0f, 1.0f, 0.5f);
        for (int m = 0; m < 9; ++m) {
            // Half-widths run from 1 to 9, so all nine cubes hold the origin, one more than the
            // set's 8 entries. The ray meets just nine faces, far fewer than in the stack above,
            // hence the different code.
            const float h = 1.0f + static_cast<float>(m);
            s.add_instance(test::add_box_mesh(s, {-h, -h, -h}, {h, h, h}, m), 0, 0, 0, 1);
        }
        s.build();
        try {
            media_containing_origin(s.rays("tracing rays"), {0.1f, 0.2f, 0.3f}, {0, 0, 1}, 0.0f);
            ADD_FAILURE() << "expected a transport failure";
        } catch (const backend::TransportFailure& f) {
            EXPECT_EQ(f.code(), 2u) << homogeneous;
        }
    }
}

}  // namespace
