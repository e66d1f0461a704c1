#version 460
// Backward optical render, ray-query form, for surface scenes of constant
// fields under the thermal workflow: the same sample as the optical one,
// whose emission follows the scene's mode.
#extension GL_GOOGLE_include_directive : require

#define BACKWARD_EMISSION
#include "backward_ray_query.glsl"
