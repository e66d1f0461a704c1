#version 460
// The energy balance pass for scenes whose field programs are constant; the
// field form reads the same bindings and computes the same rule
// (energy_balance.glsl).
#extension GL_GOOGLE_include_directive : require
#include "energy_balance.glsl"
