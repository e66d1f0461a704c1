// A hit's primitive index counts the triangles of its mesh in the order the
// bottom level was built from (spatial order, for the device's build); the
// fourth word of the triangle record at that position names the caller's
// triangle, the numbering of every table and result.
// Needs, from the including shader, the buffers `instances` (mesh_id),
// `meshes` (first_triangle) and `triangles`.
#ifndef CALLER_PRIMITIVE_GLSL
#define CALLER_PRIMITIVE_GLSL
int caller_primitive(int instance, int device_primitive) {
    return int(triangles[meshes[instances[instance].mesh_id].first_triangle + uint(device_primitive)].w);
}
#endif
