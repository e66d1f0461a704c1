#version 460
// Probe: a wavefront trace or resolve shader that writes nothing.
layout(local_size_x = 64) in;

void main() {}
