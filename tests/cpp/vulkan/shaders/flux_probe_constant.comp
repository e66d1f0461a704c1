#version 460
// The flux probe as "forward_flux_constant.spv".
#extension GL_GOOGLE_include_directive : require
#define FILE_ID 2u
#include "flux_probe.glsl"
