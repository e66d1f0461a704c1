// Module "passive_microwave": one launch index per sensor pixel, brightness
// temperatures of the per-ray microwave model.
#include "optix/programs/device_api.h"
#include "optix/programs/microwave_scene_view.h"

TARN_OPTIX_PROGRAM(raygen, passive_mw) { tarn::optix::programs::render_microwave_pixel(false); }
