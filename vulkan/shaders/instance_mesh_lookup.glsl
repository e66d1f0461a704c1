// The two mesh look-ups the turbid walk asks of a shader that binds the
// scene's mesh tables: the material of an instance (the custom index of a
// hit) and the object-space normal of one of its triangles.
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
