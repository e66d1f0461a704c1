#version 460
// Probe: the bathymetric LiDAR shader (entry point renamed at build) that
// writes nothing.
layout(local_size_x = 1) in;

void main() {}
