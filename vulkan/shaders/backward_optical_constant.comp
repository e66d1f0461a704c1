#version 460
// Backward optical render, ray-query form, for surface scenes of constant
// fields (each material's direct parameters): reflected light, thermal
// emission and SIF as the scene's mode asks.
#extension GL_GOOGLE_include_directive : require

#define BACKWARD_EMISSION
#include "backward_ray_query.glsl"
