#version 460
// The flux probe as "forward_flux.spv".
#extension GL_GOOGLE_include_directive : require
#define FILE_ID 1u
#include "flux_probe.glsl"
