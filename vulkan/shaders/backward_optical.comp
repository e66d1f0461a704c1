#version 460
// Backward optical render, ray-query form, for surface scenes whose fields
// include RGB textures: reflected light, thermal emission and SIF as the
// scene's mode asks.
#extension GL_GOOGLE_include_directive : require

#define SURFACE_FIELDS
#define BACKWARD_EMISSION
#include "backward_ray_query.glsl"
