#version 460
// Backward optical render, ray-query form, for surface scenes of constant
// fields (each material's direct parameters) in reflected light.
#extension GL_GOOGLE_include_directive : require

#include "backward_ray_query.glsl"
