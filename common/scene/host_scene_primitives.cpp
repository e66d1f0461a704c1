// Instances and the global primitive numbering of a host scene: the adders
// count primitives as they go, so the numbering's size needs no rescan.
#include <limits>
#include <stdexcept>
#include <string>

#include "common/geometry/affine_transform.h"
#include "common/geometry/constants.h"
#include "common/scene/host_scene.h"

namespace tarn {

// The order matters: check_new_instance comes first because reserve_primitives indexes meshes_
// with mesh_id, and both come before the append so that a refusal leaves the scene as it was.
int32_t HostScene::add_instance(int32_t mesh_id, const float* transform) {
    check_new_instance(mesh_id, transform);
    if (rules_.numbering == PrimitiveNumberingCheck::AtAddition) reserve_primitives(mesh_id, 1);
    const int32_t id = append_instances(mesh_id, transform, 1);
    instances_added();
    return id;
}

int32_t HostScene::add_instance(int32_t mesh_id, float x, float y, float z, float scale) {
    const backend::Affine3x4 m = backend::affine_from_scale_translation(x, y, z, scale);
    return add_instance(mesh_id, m.data());
}

int32_t HostScene::add_instances_xform(int32_t mesh_id, const float* transforms, std::size_t count,
                                       const char* argument) {
    const auto first = static_cast<int32_t>(instances_.size());
    // An empty batch returns the id the next instance would get, before mesh_id is checked and
    // without calling instances_added.
    if (count == 0) return first;
    // The whole batch is checked before any of it is appended, so a refused batch adds nothing. On
    // success the new ids run from first to first + count - 1.
    check_new_instances(mesh_id, transforms, count, argument);
    if (rules_.numbering == PrimitiveNumberingCheck::AtAddition) reserve_primitives(mesh_id, count);
    append_instances(mesh_id, transforms, count);
    instances_added();
    return first;
}

void HostScene::add_identity_instance_per_mesh() {
    // One instance per mesh numbers each mesh's triangles once, which the
    // triangle numbering of add_mesh already keeps within 32 bits.
    for (std::size_t m = 0; m < meshes_.size(); ++m)
        append_instances(static_cast<int32_t>(m), backend::kIdentityAffine.data(), 1);
}

// Despite its name this stores nothing; it only throws if the new instances would not fit. The
// counts change in append_instances.
void HostScene::reserve_primitives(int32_t mesh_id, std::size_t count) const {
    const auto per_instance = static_cast<int64_t>(meshes_[static_cast<std::size_t>(mesh_id)].indices.size());
    const int64_t room = kMaxPrimitives - primitive_count_;
    // Dividing the room avoids a product that could overflow: with room for 10 primitives and 3
    // per instance, 10 / 3 gives 3, so 3 instances pass and 4 are refused. The test of
    // per_instance guards the division by zero for an empty mesh.
    if (count > 0 && per_instance > 0 && static_cast<int64_t>(count) > room / per_instance) {
        throw std::overflow_error("instances would exceed the 32-bit primitive numbering (2147483647 primitives)");
    }
    // Instances of an empty mesh use no primitive numbers but still take ids, so their number
    // needs a limit of its own.
    if (count > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) - instances_.size()) {
        throw std::overflow_error("instances would exceed the 32-bit instance numbering");
    }
}

int32_t HostScene::append_instances(int32_t mesh_id, const float* transforms, std::size_t count) {
    const auto first = static_cast<int32_t>(instances_.size());
    // One at a time keeps push_back's geometric growth.
    if (count > 1) instances_.reserve(instances_.size() + count);
    // Each transform takes 12 consecutive floats, so transforms must hold 12 * count of them;
    // instance 2 starts at float 24.
    for (std::size_t r = 0; r < count; ++r) instances_.push_back(HostInstance{mesh_id, transform_from(transforms + 12 * r)});
    // Kept in step with instances_ here, in 64 bits, because without the check at addition the
    // total may pass the 32-bit limit and is refused only when the numbering is asked for.
    primitive_count_ +=
        static_cast<int64_t>(count) * static_cast<int64_t>(meshes_[static_cast<std::size_t>(mesh_id)].indices.size());
    return first;
}

void HostScene::throw_primitive_count_overflow() const {
    throw std::overflow_error(std::string(backend_name_) + " primitive count exceeds int range");
}

std::vector<int32_t> HostScene::instance_primitive_offsets() const {
    n_primitives();  // refuses a numbering beyond 32 bits
    return backend::instance_primitive_offsets(meshes_, instances_);
}

// These are counts per instance and not running totals, so the n_primitives() check of the
// neighbouring methods is not made here.
std::vector<int32_t> HostScene::instance_triangle_counts() const {
    return backend::instance_triangle_counts(meshes_, instances_);
}

std::vector<backend::PrimitiveGeometry> HostScene::primitive_geometry() const {
    n_primitives();
    return backend::primitive_geometry(meshes_, instances_);
}

std::vector<float> HostScene::primitive_areas() const {
    n_primitives();
    return backend::primitive_areas(meshes_, instances_);
}

std::vector<int32_t> HostScene::primitive_material_ids() const {
    n_primitives();
    return backend::primitive_material_ids(meshes_, instances_);
}

HostScene::PlacedBounds HostScene::placed_bounds() const {
    PlacedBounds box;
    if (instances_.empty()) return box;
    // The limits start inverted so that the first corner replaces both.
    float lo[3] = {kRayTMax, kRayTMax, kRayTMax};
    float hi[3] = {-kRayTMax, -kRayTMax, -kRayTMax};
    for (const HostInstance& inst : instances_) {
        const backend::MeshBounds& b = mesh_bounds_[static_cast<std::size_t>(inst.mesh_id)];
        // The bits of corner choose min or max per axis: corner 5 is binary 101 and takes max x,
        // min y, max z. All eight are needed because a rotation can make any of them the
        // outermost. The result encloses the placed mesh but may be larger than its tightest box.
        for (int corner = 0; corner < 8; ++corner) {
            const float3 p{(corner & 1) ? b.max.x : b.min.x, (corner & 2) ? b.max.y : b.min.y,
                           (corner & 4) ? b.max.z : b.min.z};
            const float3 w = backend::transform_point(inst.transform, p);
            const float c[3] = {w.x, w.y, w.z};
            for (int a = 0; a < 3; ++a) {
                if (c[a] < lo[a]) lo[a] = c[a];
                if (c[a] > hi[a]) hi[a] = c[a];
            }
        }
    }
    box.min = {lo[0], lo[1], lo[2]};
    box.max = {hi[0], hi[1], hi[2]};
    return box;
}

}  // namespace tarn
