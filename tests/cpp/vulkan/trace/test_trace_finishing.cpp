// Host records of the trace made from device answers: normals interpolated,
// carried by the instance and oriented against the ray; answers that name
// nothing in the scene keep the defaults.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "../thrown_message.h"
#include "vulkan/trace/closest_hit_trace.h"

using tarn::float3;

namespace {

using namespace tarn::vulkan;
using tarn::backend::MeshGeometry;
using tarn::backend::Ray;
using vulkan_test::thrown_message;

// Feeds hand-made device answers to finish_hit() and checks the host record it makes, so no device
// is needed. The helpers supply a one-triangle mesh, a ray and an answer; trace_geometry() gathers
// meshes and instances into the lookup that finish_hit() reads. From there the tests follow the
// normals through interpolation, the instance's inverse transpose and the turn against the ray,
// and then try answers and transforms that have no proper result. The last test checks the normal
// matrix by itself.
MeshGeometry triangle(std::vector<float3> normals) {
    MeshGeometry m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.normals = std::move(normals);
    m.indices = {{0, 1, 2}};
    m.material_id = 4;
    return m;
}

// Starts at z = 2 above the point that u = 0.2, v = 0.3 name on the triangle, so ray and
// barycentrics agree when a test uses those values.
Ray down() {
    Ray r;
    r.origin = {0.2f, 0.3f, 2.0f};
    r.direction = {0, 0, -1};
    return r;
}

// The distance is fixed at 2, which takes a ray from down() exactly to the triangle's plane z = 0.
GpuTraceHit hit(int32_t instance, int32_t primitive, float u, float v) {
    return GpuTraceHit{2.0f, instance, primitive, 1u, u, v, 1u, 0u};
}

void expect_near(const float3& a, const float3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(TraceFinishing, VertexNormalsAreInterpolatedAndCarriedByTheInverseTranspose) {
    const std::vector<MeshGeometry> meshes = {triangle({{0, 0, 1}, {0.6f, 0, 0.8f}, {0, 0.6f, 0.8f}}),
                                              triangle({{0.70710678f, 0.70710678f, 0}, {0.70710678f, 0.70710678f, 0},
                                                        {0.70710678f, 0.70710678f, 0}})};
    const std::vector<SceneInstance> instances = {{0, tarn::backend::kIdentityAffine},
                                                  {1, {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}}};
    const TraceGeometry g = trace_geometry(meshes, instances);
    const tarn::backend::RayHit a = finish_hit(hit(0, 0, 0.2f, 0.3f), down(), g);
    // With w = 1 - 0.2 - 0.3 = 0.5 the vertex normals sum to (0.12, 0.18, 0.9), of length 0.92564;
    // dividing by it gives the expected values.
    expect_near(a.normal, {0.12964f, 0.19446f, 0.97231f});
    expect_near(a.geometric_normal, {0, 0, 1});
    expect_near(a.position, {0.2f, 0.3f, 0.0f});
    EXPECT_EQ(a.material_id, 4);
    // Scale (2, 1, 1): the normal (1, 1, 0) / sqrt(2) becomes (0.5, 1, 0), normalised.
    Ray side = down();
    // This direction runs against the expected normal, so the orientation step leaves its sign
    // alone.
    side.direction = {-1, -1, 0};
    const tarn::backend::RayHit b = finish_hit(hit(1, 0, 0.2f, 0.3f), side, g);
    expect_near(b.normal, {0.44721f, 0.89443f, 0});
    // The first instance holds one triangle, so the second instance's numbering starts at 1.
    EXPECT_EQ(b.global_primitive_id, 1);
}

TEST(TraceFinishing, NormalsFaceAgainstTheRayAndZeroNormalsFallBack) {
    // Vertex normals that cancel at w = 0.25, u = 0.5, v = 0.25.
    const std::vector<MeshGeometry> meshes = {triangle({{0, 0, 1}, {0, 0, -1}, {0, 0, 1}})};
    MeshGeometry flat = triangle({});
    // The three points lie on one line, so the cross product of the edges is zero.
    flat.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};  // degenerate: no normal of its own
    const std::vector<MeshGeometry> both = {meshes[0], flat};
    const std::vector<SceneInstance> instances = {{0, tarn::backend::kIdentityAffine},
                                                  {1, tarn::backend::kIdentityAffine}};
    const TraceGeometry g = trace_geometry(both, instances);
    Ray up = down();
    up.direction = {0, 0, 1};
    const tarn::backend::RayHit cancelled = finish_hit(hit(0, 0, 0.5f, 0.25f), up, g);
    // The triangle's own normal is +z; the ray travels along +z too, so the normal is turned to
    // -z.
    expect_near(cancelled.geometric_normal, {0, 0, -1});
    // The interpolated normal is 0.25 - 0.5 + 0.25 = 0 in z and has no direction, so the oriented
    // geometric normal takes its place.
    expect_near(cancelled.normal, {0, 0, -1});
    const tarn::backend::RayHit degenerate = finish_hit(hit(1, 0, 0.5f, 0.25f), down(), g);
    expect_near(degenerate.geometric_normal, {0, 0, 1});
    expect_near(degenerate.normal, {0, 0, 1});
    // Normalising a zero vector without a fallback would divide 0 by 0 and leave NaN in the
    // record.
    EXPECT_FALSE(std::isnan(cancelled.normal.x) || std::isnan(degenerate.normal.x));
}

TEST(TraceFinishing, AnswersOutsideTheSceneKeepTheDefaults) {
    const std::vector<MeshGeometry> meshes = {triangle({})};
    const std::vector<SceneInstance> instances = {{0, tarn::backend::kIdentityAffine}};
    const TraceGeometry g = trace_geometry(meshes, instances);
    const tarn::backend::RayHit unknown_instance = finish_hit(hit(5, 0, 0.1f, 0.1f), down(), g);
    EXPECT_TRUE(unknown_instance.hit);
    // What the device reported is kept, even though the scene has just one instance; what must be
    // looked up through the instance stays at -1.
    EXPECT_EQ(unknown_instance.instance_id, 5);
    EXPECT_EQ(unknown_instance.material_id, -1);
    EXPECT_EQ(unknown_instance.global_primitive_id, -1);
    const tarn::backend::RayHit unknown_triangle = finish_hit(hit(0, 3, 0.1f, 0.1f), down(), g);
    EXPECT_EQ(unknown_triangle.material_id, 4);
    // The instance is known here, so its material is found, and the global id is still its offset
    // 0 plus the reported 3, although the mesh has one triangle.
    EXPECT_EQ(unknown_triangle.global_primitive_id, 3);
    expect_near(unknown_triangle.geometric_normal, {0, 0, 1});
    const GpuTraceHit miss{9.0f, -1, -1, 0u, 0, 0, 0u, 0u};
    const tarn::backend::RayHit m = finish_hit(miss, down(), g);
    EXPECT_FALSE(m.hit);
    EXPECT_TRUE(m.is_back_face);  // copied from the device answer for every ray
    EXPECT_EQ(m.t, 9.0f);
    // The position is left at its default; following the ray for 9 units would have given z = 2 -
    // 9 = -7.
    EXPECT_EQ(m.position.z, 0.0f);
}

TEST(TraceFinishing, SingularInstancesAreRefusedWhenHit) {
    const std::vector<MeshGeometry> meshes = {triangle({})};
    const std::vector<SceneInstance> instances = {{0, tarn::backend::kIdentityAffine},
                                                  {0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}}};
    const TraceGeometry g = trace_geometry(meshes, instances);
    // The flattened second instance does not stop trace_geometry(); the refusal comes from
    // finish_hit() when that instance is hit, and hits on the first instance go on working.
    EXPECT_EQ(g.primitive_offsets, (std::vector<int32_t>{0, 1}));
    EXPECT_NO_THROW(finish_hit(hit(0, 0, 0.1f, 0.1f), down(), g));
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { finish_hit(hit(1, 0, 0.1f, 0.1f), down(), g); }),
              "Vulkan: instance transform has a singular linear component");
}

TEST(NormalTransformRows, InverseTransposeOfTheLinearPart) {
    // The translation 7, 8, 9 must not reach the normals, so the fourth column of the result is
    // expected to be 0.
    const float scale[12] = {4, 0, 0, 7, 0, 4, 0, 8, 0, 0, 4, 9};
    const NormalTransformRows r = normal_transform_rows(scale);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) EXPECT_FLOAT_EQ(r[row][col], row == col ? 0.25f : 0.0f) << row << col;
    // Shear x' = x + 2y: the normal of the plane x = 0 stays perpendicular to
    // the plane's image, spanned by (2, 1, 0) and (0, 0, 1).
    const float shear[12] = {1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float3 m = apply_rows(normal_transform_rows(shear), {1, 0, 0});
    // The inverse transpose carries (1, 0, 0) to (1, -2, 0), and 1 * 2 - 2 * 1 = 0. The plain
    // shear would leave it at (1, 0, 0) and give 2.
    EXPECT_FLOAT_EQ(m.x * 2 + m.y * 1, 0.0f);
    EXPECT_FLOAT_EQ(m.z, 0.0f);
    // Rules out a zero vector, which would pass both checks above.
    EXPECT_FLOAT_EQ(m.x, 1.0f);
    const float zero_row[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { normal_transform_rows(zero_row); }),
              "Vulkan: instance transform has a singular linear component");
}

}  // namespace
