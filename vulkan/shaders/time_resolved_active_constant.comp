#version 460
// Waveform-mode LiDAR over scenes of constant fields without turbid media.
#define LIDAR_GENERAL 0
#define LIDAR_DIRECT_MODE 0
#extension GL_GOOGLE_include_directive : require
#include "lidar_pulses.glsl"
