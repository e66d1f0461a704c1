#version 460
// LiDAR over scenes with turbid media, in either mode (the push constants
// say which).
#define LIDAR_GENERAL 1
#define LIDAR_DIRECT_MODE 0
#extension GL_GOOGLE_include_directive : require
#include "lidar_pulses.glsl"
