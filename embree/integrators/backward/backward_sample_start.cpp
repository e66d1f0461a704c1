/*
 * Sets up a backward sample: the shared start code produces the primary ray through a small view
 * of the context, which can also supply rays of neighbouring pixels and move the ray onto the
 * terrain. The record is then reset to the start's weight. Once the primary ray has hit, the
 * neighbour rays are projected onto the surface there to give the hit its footprint.
 */
#include "embree/integrators/backward/backward_sample_start.h"

#include <algorithm>
#include <cmath>

#include "common/geometry/constants.h"
#include "common/geometry/differential_footprint.h"
#include "common/geometry/vector_math.h"
#include "common/sampling/cone_sensor_sampling.h"
#include "common/sampling/periodic_ray_entry.h"
#include "common/sensors/acquisition_geometry.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {
namespace {

bool finite_ray(const BackwardRay& r) {
    // A unit direction has squared length 1 and passes, while a zero direction gives 0 and is
    // refused.
    return footprint_finite(r.o) && footprint_finite(r.d) && dot(r.d, r.d) > 0.5f;
}

BackwardDifferentials make_differentials(const BackwardContext& c, int32_t x, int32_t y, float u1, float u2,
                                         const BackwardRay& primary) {
    BackwardDifferentials out;
    if (!c.footprints || c.width < 2 || c.height < 2) return out;
    // The last column and row step backward to stay in the image: at width 4, x = 3 pairs with 2.
    // Both neighbours reuse u1 and u2, so their rays differ from the primary by the pixel step and
    // not by the random offset.
    const int32_t xn = x + 1 < c.width ? x + 1 : x - 1;
    const int32_t yn = y + 1 < c.height ? y + 1 : y - 1;
    const bool ok_x = sensor::optical_backward_acquisition_geometry_dispatch(c.sensor.type, c.sensor, xn, y, u1, u2,
                                                                               out.dx.o, out.dx.d);
    const bool ok_y = sensor::optical_backward_acquisition_geometry_dispatch(c.sensor.type, c.sensor, x, yn, u1, u2,
                                                                               out.dy.o, out.dy.d);
    out.valid = ok_x && ok_y && finite_ray(primary) && finite_ray(out.dx) && finite_ray(out.dy);
    return out;
}

// Moves the primary ray so it ends on the terrain point below where it crosses z = 0.
void follow_terrain(const BackwardContext& c, BackwardRay& r) {
    transport::follow_terrain(r, c.scene_max_z, [&](const float3& probe, float& t) {
        const HitIdentity h = c.rays.trace_hit_identity(probe, {0, 0, -1}, kRayTMin, kRayTMax);
        // Written on a miss too, so t means something only when true is returned. The probe
        // direction has unit length, so t is the drop in height.
        t = h.t;
        return h.hit;
    });
}

}  // namespace

// The render's context as the shared sample start sees it.
struct CpuStartView {
    // Borrowed, so the view must not outlive the context.
    const BackwardContext& c;
    const backend::SensorData& sensor() const { return c.sensor; }
    const float3& sun() const { return c.sun; }
    float tile_width() const { return c.repetition.scene_x_size; }
    float tile_height() const { return c.repetition.scene_y_size; }
    float scene_max_z() const { return c.scene_max_z; }
    int32_t periodic_crossings() const { return c.repetition.num_repetitions; }
    bool terrain_following() const { return c.terrain_following; }
    void make_differentials(int32_t x, int32_t y, float u1, float u2, const BackwardRay& ray,
                            BackwardDifferentials& out) const {
        // The qualifier is needed because the member's own name hides the free function.
        out = embree::make_differentials(c, x, y, u1, u2, ray);
    }
    void follow_terrain(BackwardRay& ray) const { embree::follow_terrain(c, ray); }
};

bool begin_backward_sample(const BackwardContext& c, int32_t x, int32_t y, int32_t pass, BackwardSampleStart& out) {
    return transport::begin_backward_path(CpuStartView{c}, x, y, c.width, pass, out);
}

void reset_sample_record(const BackwardContext& c, const BackwardSampleStart& start,
                         product::OpticalSampleRecord& rec) {
    rec.reset(c.bands, c.request);
    // A weight of 1 is not written, which relies on the reset leaving throughput at 1. A weight of
    // 0.5 starts every band at 0.5.
    if (start.weight != 1.0f)
        std::fill(rec.throughput.begin(), rec.throughput.end(), static_cast<double>(start.weight));
}

// Every early return comes before the first write, so a failed footprint leaves the hit as it was.
// Call it once per hit, since success replaces the gradients it reads.
void set_first_hit_footprint(const BackwardDifferentials& diff, backend::RayHit& hit) {
    if (!diff.valid || !footprint_finite(hit.position) || !footprint_finite(hit.geometric_normal)) return;
    float3 px, py;
    if (!project_differential_to_surface(diff.dx.o, diff.dx.d, hit.position, hit.geometric_normal, px) ||
        !project_differential_to_surface(diff.dy.o, diff.dy.d, hit.position, hit.geometric_normal, py))
        return;
    const float3 dpdx = px - hit.position, dpdy = py - hit.position;
    // Chain rule over one pixel step: a u gradient of (2, 0, 0) and a step of (0.1, 0, 0) give
    // dudx = 0.2.
    const float dudx = dot(dpdx, hit.uv_gradient_u), dvdx = dot(dpdx, hit.uv_gradient_v);
    const float dudy = dot(dpdy, hit.uv_gradient_u), dvdy = dot(dpdy, hit.uv_gradient_v);
    if (!(std::isfinite(dudx) && std::isfinite(dvdx) && std::isfinite(dudy) && std::isfinite(dvdy))) return;
    hit.footprint_dpdx = {dpdx.x, dpdx.y};
    hit.footprint_dpdy = {dpdy.x, dpdy.y};
    // From here the two fields hold (du, dv) per pixel step in x and in y, no longer the spatial
    // gradients of u and v; has_footprint marks the change.
    hit.uv_gradient_u = {dudx, dvdx, 0.0f};
    hit.uv_gradient_v = {dudy, dvdy, 0.0f};
    hit.has_footprint = true;
}

}  // namespace tarn::embree
