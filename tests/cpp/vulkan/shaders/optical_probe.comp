#version 460
// Probe: an optical variant that writes nothing, built once per entry point
// (surface and turbid) and once with both in one file.
layout(local_size_x = 8, local_size_y = 8) in;

void main() {}
