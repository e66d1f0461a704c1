#version 460
// Probe: a pass shader that writes nothing, so every output reads back as
// the host left it.
layout(local_size_x = 128) in;

void main() {}
