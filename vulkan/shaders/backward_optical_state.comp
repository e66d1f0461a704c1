#version 460
// Backward optical render, ray-query form, for surface scenes with process
// state fields (and any textures), in reflected light.
#extension GL_GOOGLE_include_directive : require

#define SURFACE_FIELDS
#include "backward_ray_query.glsl"
