#version 460
// The multiband energy balance with absorption-partition capture: the
// field form of energy_balance.glsl that also keeps each face's partitioned
// share (bindings 25 to 28).
#extension GL_GOOGLE_include_directive : require
#define ENERGY_BALANCE_FIELDS
#define ENERGY_BALANCE_PARTITION
#include "energy_balance.glsl"
