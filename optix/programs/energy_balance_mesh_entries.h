#pragma once
// The entries the energy_balance_radiation module shares with the mesh
// modules (energy_balance_radiation_mesh and _mesh_constant): the multiband
// ray generation, and the family's miss and closest hit.
#include "optix/programs/device_api.h"
#include "optix/programs/energy_balance_multiband_launch.h"
#include "optix/programs/triangle_hit.h"

TARN_OPTIX_PROGRAM(raygen, eb_rrt_multiband) { tarn::optix::programs::balance_launch_face_bands(); }

// A ray that leaves the scene: the radiance query's record stays a miss as
// its caller made it; the occlusion test reads the cleared word as clear.
TARN_OPTIX_PROGRAM(miss, eb_rrt) { tarn::optix::device::set_payload_0(0); }

TARN_OPTIX_PROGRAM(closesthit, eb_rrt) { tarn::optix::programs::report_closest_triangle_hit(); }
