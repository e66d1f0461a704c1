#pragma once
// Launch indices within the whole grid of a launch that its driver cut into
// batches (optix/simulator/launch_grid_batches.h): the batch's own index
// plus where the batch begins. An uncut launch has a zero origin, and its
// grid's depth is the launch's own.

#include "optix/programs/device_api.h"

namespace tarn::optix::programs {

TARN_HOST_DEVICE inline unsigned grid_index_x(const LaunchParams& p) {
    return p.launch_origin[0] + device::launch_index_x();
}
TARN_HOST_DEVICE inline unsigned grid_index_y(const LaunchParams& p) {
    return p.launch_origin[1] + device::launch_index_y();
}
TARN_HOST_DEVICE inline unsigned grid_index_z(const LaunchParams& p) {
    return p.launch_origin[2] + device::launch_index_z();
}
TARN_HOST_DEVICE inline unsigned grid_depth(const LaunchParams& p) {
    return p.grid_depth != 0 ? p.grid_depth : device::launch_depth();
}

}  // namespace tarn::optix::programs
