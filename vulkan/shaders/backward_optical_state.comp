#version 460
// Backward optical render, ray-query form, for surface scenes with process
// state fields (and any textures): reflected light, thermal emission with
// published temperatures and SIF from published fluorescence, as the scene's
// mode asks.
#extension GL_GOOGLE_include_directive : require

#define SURFACE_FIELDS
#define BACKWARD_EMISSION
#include "backward_ray_query.glsl"
