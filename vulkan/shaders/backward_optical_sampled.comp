#version 460
// Backward optical render, ray-query form, for surface scenes whose fields
// include textures without spectral reconstruction, in reflected light.
#extension GL_GOOGLE_include_directive : require

#define SURFACE_FIELDS
#include "backward_ray_query.glsl"
