#version 460
// Probe: echoes the bathymetric LiDAR record from input word 11.
#extension GL_GOOGLE_include_directive : require
#define FIRST_WORD 11u
#include "water_lidar_echo.glsl"
