/*
 * Exercises the layer over Embree: when argument filters run, how device errors become exceptions,
 * and which rays are refused before traversal. The lower-level tests create their own device and
 * build scenes from squares, while the last one goes through EmbreeSceneManager. Geometry is
 * committed before the scene that holds it, and instanced scenes before the top-level scene. Each
 * direct query then needs an initialised context and a ray with its mask set and its hit geometry
 * marked invalid.
 */
#include "embree/embree_adapter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "common/transport/transport_failure.h"
#include "embree/embree_scene_handles.h"
#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"
#include "../scene_test_fixtures.h"

namespace {

using namespace tarn::embree;

// A unit square at height z, as one triangle geometry in its own scene.
SceneHandle square_scene(RTCDevice device, float z, RTCSceneFlags flags) {
    SceneHandle scene(rtcNewScene(device));
    rtcSetSceneFlags(scene.get(), flags);
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // Embree allocates and owns this buffer; the returned pointer is only for filling it, which
    // has to happen before the geometry is committed.
    auto* v = static_cast<float*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 4));
    const float verts[12] = {-1, -1, z, 1, -1, z, 1, 1, z, -1, 1, z};
    for (int k = 0; k < 12; ++k) v[k] = verts[k];
    auto* i = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), 2));
    // The two triangles share the diagonal from vertex 0 to vertex 2, where x equals y.
    const unsigned idx[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; ++k) i[k] = idx[k];
    // Lets the geometry accept a filter passed with the query. This alone is not enough: the scene
    // flag is needed too, as the filter test shows.
    rtc::enable_argument_filter(g);
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene.get(), g);
    // Attaching gave the scene its own reference, so the local one is dropped here and the
    // geometry lives as long as the scene needs it.
    rtcReleaseGeometry(g);
    rtcCommitScene(scene.get());
    return scene;
}

// Clearing the valid entry rejects the candidate hit and traversal goes on. Index 0 is enough
// because the queries here trace a single ray.
void reject_all(const RTCFilterFunctionNArguments* args) { args->valid[0] = 0; }

// Two stacked squares (z = 1 and z = 2) instanced into a top-level scene, all
// with the given flags; returns the distance a downward ray from z = 5 reports.
float first_hit_distance(RTCSceneFlags flags, RTCFilterFunctionN filter) {
    // Locals are destroyed in reverse order, so the device handle is released after the three
    // scene handles.
    DeviceHandle device(rtcNewDevice(nullptr));
    SceneHandle low = square_scene(device.get(), 1.0f, flags);
    SceneHandle high = square_scene(device.get(), 2.0f, flags);
    SceneHandle top(rtcNewScene(device.get()));
    rtcSetSceneFlags(top.get(), flags);
    for (RTCScene s : {low.get(), high.get()}) {
        RTCGeometry inst = rtcNewGeometry(device.get(), RTC_GEOMETRY_TYPE_INSTANCE);
        rtcSetGeometryInstancedScene(inst, s);
        // Column-major 3x4 layout: three basis columns followed by a zero translation, so each
        // square stays at its own height.
        const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        rtcSetGeometryTransform(inst, 0, RTC_FORMAT_FLOAT3X4_COLUMN_MAJOR, identity);
        rtcCommitGeometry(inst);
        rtcAttachGeometry(top.get(), inst);
        rtcReleaseGeometry(inst);
    }
    rtcCommitScene(top.get());
    rtc::check_device(device.get(), "test scene build");
    RTCRayHit rh{};
    rh.ray.org_x = 0.1f;
    rh.ray.org_y = 0.2f;
    rh.ray.org_z = 5.0f;
    rh.ray.dir_z = -1.0f;
    rh.ray.tfar = std::numeric_limits<float>::infinity();
    rh.ray.mask = 0xFFFFFFFFu;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtc::RayQueryContext context;
    rtc::init_ray_query_context(&context);
    rtc::intersect1(top.get(), &rh, rtc::IntersectArguments{&context, filter});
    // With a unit direction this is the distance from z = 5: 3 for the upper square, 4 for the
    // lower one, and still infinity if no hit was accepted.
    return rh.ray.tfar;
}

TEST(EmbreeAdapter, ArgumentFiltersRunOnlyInScenesFlaggedForThem) {
    EXPECT_FLOAT_EQ(first_hit_distance(RTC_SCENE_FLAG_NONE, nullptr), 3.0f);
    // Without the scene flag the rejecting filter is not run, so the upper square is still
    // reported. With the flag, in the next check, both squares are rejected and the ray ends as a
    // miss.
    EXPECT_FLOAT_EQ(first_hit_distance(RTC_SCENE_FLAG_NONE, &reject_all), 3.0f);
    EXPECT_EQ(first_hit_distance(rtc::kSceneFlagsRobustWithArgumentFilters, &reject_all),
              std::numeric_limits<float>::infinity());
}

TEST(EmbreeAdapter, DeviceErrorsBecomeExceptionsNamingTheStep) {
    DeviceHandle device(rtcNewDevice(nullptr));
    EXPECT_NO_THROW(rtc::check_device(device.get(), "nothing"));
    // The value is no valid geometry type, so the call leaves an error on the device for
    // check_device to find; its result is not needed.
    rtcNewGeometry(device.get(), static_cast<RTCGeometryType>(12345));
    try {
        rtc::check_device(device.get(), "geometry creation");
        FAIL() << "expected an exception";
    } catch (const std::runtime_error& e) {
        // rfind with position 0 matches only at the start of the message, so this tests the prefix
        // and leaves the particular error code open.
        EXPECT_EQ(std::string(e.what()).rfind("Embree: geometry creation failed (RTC_ERROR_", 0), 0u) << e.what();
    }
    EXPECT_NO_THROW(rtc::check_device(device.get(), "after"));  // reading clears the error
}

// Rays Embree would assert on (ending the process) never reach it: both
// queries refuse them with a transport failure.
TEST(EmbreeAdapter, RaysEmbreeCannotTraverseAreRefused) {
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    DeviceHandle device(rtcNewDevice(nullptr));
    SceneHandle scene = square_scene(device.get(), 0.0f, RTC_SCENE_FLAG_NONE);
    struct Case {
        float org_x, dir_z, tnear, tfar;
        bool traversable;
    };
    // The origin limit lies between the accepted 1e11 and the refused 2e11. An infinite tfar is
    // accepted, while a NaN anywhere, an infinite direction or a negative tnear is refused.
    const Case cases[] = {
        {0.0f, -1.0f, 0.0f, inf, true},        {1e11f, -1.0f, 0.0f, 1e30f, true},
        {nan, -1.0f, 0.0f, inf, false},        {0.0f, -inf, 0.0f, inf, false},
        {1e30f, -1.0f, 0.0f, inf, false},      {2e11f, -1.0f, 0.0f, inf, false},
        {0.0f, -1.0f, nan, inf, false},        {0.0f, -1.0f, -1.0f, inf, false},
        {0.0f, -1.0f, 0.0f, nan, false},
    };
    for (const Case& c : cases) {
        RTCRayHit rh{};
        rh.ray.org_x = c.org_x;
        rh.ray.org_z = 5.0f;
        rh.ray.dir_z = c.dir_z;
        rh.ray.tnear = c.tnear;
        rh.ray.tfar = c.tfar;
        rh.ray.mask = 0xFFFFFFFFu;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtc::RayQueryContext context;
        rtc::init_ray_query_context(&context);
        for (const bool occlusion : {false, true}) {
            // A query that finds a hit writes to the ray's tfar, so each kind of query starts from
            // a fresh copy.
            RTCRayHit copy = rh;
            const auto query = [&] {
                if (occlusion) rtc::occluded1(scene.get(), &copy.ray, rtc::OccludedArguments{&context, nullptr});
                else rtc::intersect1(scene.get(), &copy, rtc::IntersectArguments{&context, nullptr});
            };
            if (c.traversable) {
                EXPECT_NO_THROW(query()) << c.org_x;
            } else {
                // A plain EXPECT_THROW would check the exception type but not its code, so the
                // failure is caught and inspected by hand.
                try {
                    query();
                    ADD_FAILURE() << "traced " << c.org_x << " " << c.dir_z << " " << c.tnear << " " << c.tfar;
                } catch (const tarn::backend::TransportFailure& f) {
                    EXPECT_EQ(f.code(), tarn::backend::kRayRefused);
                }
            }
        }
    }
}

// The adapter's bound and the smallest accepted instance scale fit together:
// a ray at the bound, carried into the space of a mesh scaled by 1e-6, is
// still one Embree can traverse (an assertion would end the test binary).
TEST(EmbreeAdapter, RaysWithinTheBoundStayTraversableInsideScaledInstances) {
    EmbreeSceneManager s;
    s.add_instance(tarn::test::add_square_mesh(s, 0.0f, 1.0f, -1), 0.0f, 0.0f, 0.0f, 1e-6f);
    s.build();
    // Just inside the bound. Dividing by the scale of 1e-6 makes the origin a million times larger
    // in the mesh's space, around 1e17.
    const float far = 0.99f * rtc::kMaxRayComponent;
    const SceneRays rays = s.rays("tracing rays");
    // What matters is that this query returns without being refused. The near ray after it hits
    // the same instance, which shows that the scene is not simply empty.
    EXPECT_FALSE(rays.trace_ray({far, far, far}, {-0.57735f, -0.57735f, -0.57735f}, 0.0f, 1e30f, false).hit);
    EXPECT_TRUE(rays.trace_ray({0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}, 0.0f, 1e30f, false).hit);
    // Here the origin is 1.98 times the bound, so the refusal also reaches callers that trace
    // through SceneRays.
    EXPECT_THROW(rays.trace_ray({2.0f * far, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, 0.0f, 1e30f, false),
                 tarn::backend::TransportFailure);
}

}  // namespace
