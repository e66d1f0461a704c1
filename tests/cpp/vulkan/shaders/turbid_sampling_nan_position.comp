#version 460
#extension GL_GOOGLE_include_directive : require
#define FAULT 2
#include "turbid_sampling_fault.glsl"
