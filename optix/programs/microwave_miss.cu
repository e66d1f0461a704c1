// Module "microwave_miss": a ray that leaves the scene reports the
// temperature its miss record holds beyond the atmosphere.
#include "optix/programs/device_api.h"
#include "optix/programs/microwave_scene_view.h"
#include "optix/simulator/sbt_record.h"

using namespace tarn::optix;

TARN_OPTIX_PROGRAM(miss, mw_radiance) {
    auto* record =
        static_cast<programs::MicrowaveTraceRecord*>(device::unpack_pointer(device::payload_0(), device::payload_1()));
    record->hit.hit = false;
    record->background = static_cast<const MicrowaveMissData*>(device::sbt_data())->background[0];
}
