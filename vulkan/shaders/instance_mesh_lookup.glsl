// The two mesh look-ups the turbid walk asks of a shader that binds the
// scene's mesh tables: the material of an instance (the custom index of a
// hit) and the object-space normal of one of its triangles.
//
// Needs, from the including shader, the buffers `instances` (records with
// mesh_id), `meshes` (first_vertex, first_triangle, material_id),
// `triangles` (uvec4 corners) and `positions` (vec4 corners).

int turbid_instance_material(int instance) {
    if (instance < 0 || instance >= instances.length()) return -1;
    return int(meshes[instances[instance].mesh_id].material_id);
}

// cross(p1 - p0, p2 - p0) of the triangle, object space.
vec3 turbid_object_normal(int instance, int primitive) {
    const MeshInfo mesh = meshes[instances[instance].mesh_id];
    const uvec4 tri = triangles[mesh.first_triangle + uint(primitive)];
    const vec3 p0 = positions[mesh.first_vertex + tri.x].xyz;
    return cross(positions[mesh.first_vertex + tri.y].xyz - p0, positions[mesh.first_vertex + tri.z].xyz - p0);
}
