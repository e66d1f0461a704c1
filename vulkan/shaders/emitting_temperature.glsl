// The processor's emitting_temperature: a temperature emits only when finite,
// above 0 K and at most the hottest that emits (a material's, an instance's or
// a primitive's is stored as passed). Guarded, so a shader may take it through
// several includes.
#ifndef TARN_EMITTING_TEMPERATURE_GLSL
#define TARN_EMITTING_TEMPERATURE_GLSL

const float kHottestEmittingTemperature = 1.0e9;

// NaN fails both comparisons; infinity the second.
bool emitting_temperature(float t) { return t > 0.0 && t <= kHottestEmittingTemperature; }

#endif
