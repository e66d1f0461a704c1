// Module "active_microwave": one launch index per sensor pixel, backscatter
// coefficients of the per-ray microwave model.
#include "optix/programs/device_api.h"
#include "optix/programs/microwave_scene_view.h"

TARN_OPTIX_PROGRAM(raygen, active_mw) { tarn::optix::programs::render_microwave_pixel(true); }
