// Module "optical_hit": the closest-hit programs of the optical pipelines.
#include "optix/programs/device_api.h"
#include "optix/programs/triangle_hit.h"

using namespace tarn::optix;

TARN_OPTIX_PROGRAM(closesthit, radiance) { programs::report_closest_triangle_hit(); }

TARN_OPTIX_PROGRAM(closesthit, shadow) { device::set_payload_0(1); }
