// Module "optical_miss": what a ray that leaves the scene reports. The
// radiance query's record stays a miss as the caller made it.
#include "optix/programs/device_api.h"

using namespace tarn::optix;

TARN_OPTIX_PROGRAM(miss, radiance) {}

TARN_OPTIX_PROGRAM(miss, shadow) { device::set_payload_0(0); }
