// The mesh look-ups the turbid walk asks of a shader that binds the scene's
// mesh tables: the material of an instance (the custom index of a hit), the
// object-space normal of one of its triangles and its world corners.
//
// Needs, from the including shader, the buffers `instances` (records with
// mesh_id and mirrored), `meshes` (first_vertex, first_triangle, material_id),
// `triangles` (uvec4 corners) and `positions` (vec4 corners).
#include "table_entry.glsl"

int turbid_instance_material(int instance) {
    if (!table_has_entry(instance, instances.length())) return -1;
    return int(meshes[instances[instance].mesh_id].material_id);
}

// cross(p1 - p0, p2 - p0) of the triangle, object space, turned over where
// the instance mirrors: its dot product with the object-space ray direction
// then tells the sides of a medium boundary by the world winding, as the
// processor does.
vec3 turbid_object_normal(int instance, int primitive) {
    const InstanceInfo inst = instances[instance];
    const MeshInfo mesh = meshes[inst.mesh_id];
    const uvec4 tri = triangles[mesh.first_triangle + uint(primitive)];
    const vec3 p0 = positions[mesh.first_vertex + tri.x].xyz;
    const vec3 n = cross(positions[mesh.first_vertex + tri.y].xyz - p0, positions[mesh.first_vertex + tri.z].xyz - p0);
    return inst.mirrored != 0u ? -n : n;
}

// The world corners of the triangle as `object_to_world` places them, and
// their magnitudes (ray_geometry.glsl).
void turbid_world_corners(int instance, int primitive, mat4x3 object_to_world, out vec3 p0, out vec3 p1, out vec3 p2,
                          out vec3 magnitude) {
    const MeshInfo mesh = meshes[instances[instance].mesh_id];
    const uvec4 tri = triangles[mesh.first_triangle + uint(primitive)];
    const vec3 v0 = positions[mesh.first_vertex + tri.x].xyz, v1 = positions[mesh.first_vertex + tri.y].xyz,
               v2 = positions[mesh.first_vertex + tri.z].xyz;
    p0 = transform_point(object_to_world, v0);
    p1 = transform_point(object_to_world, v1);
    p2 = transform_point(object_to_world, v2);
    magnitude = triangle_magnitude(object_to_world, v0, v1, v2);
}
