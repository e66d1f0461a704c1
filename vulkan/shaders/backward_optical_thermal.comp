#version 460
// Backward optical render, ray-query form, for surface scenes whose fields
// include RGB textures, under the thermal workflow: emission and reflection
// from the fields of the compiled rows.
#extension GL_GOOGLE_include_directive : require

#define SURFACE_FIELDS
#define BACKWARD_EMISSION
#include "backward_ray_query.glsl"
