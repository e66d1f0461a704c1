// The processor's emitting_temperature: a temperature emits by its formula
// when above 0 K and at most the hottest that emits; 0 K and below and NaN
// emit nothing. The runs refuse a hotter one before any work, so no pass
// meets one. Guarded, so a shader may take it through several includes.
#ifndef TARN_EMITTING_TEMPERATURE_GLSL
#define TARN_EMITTING_TEMPERATURE_GLSL

const float kHottestEmittingTemperature = 1.0e9;

// NaN fails both comparisons; infinity the second.
bool emitting_temperature(float t) { return t > 0.0 && t <= kHottestEmittingTemperature; }

#endif
