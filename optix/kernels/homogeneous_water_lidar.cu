// The homogeneous-water LiDAR kernel that the executor loads from its PTX
// file and launches on one thread: the shared model on the input record,
// its 48-byte result record written as it is.
#include "common/device/host_device.h"
#include "common/water_lidar/bathymetric_lidar_artifact.h"

namespace tarn::optix::kernels {

// The kernel's body; the host build runs it for the twin's stand-in driver.
TARN_HOST_DEVICE inline void homogeneous_water_lidar(const water_lidar::BathymetricLidarArtifactInputV1* input,
                                                     water_lidar::BathymetricLidarResultRecordV1* output) {
    *output = water_lidar::run_bathymetric_lidar(*input);
}

}  // namespace tarn::optix::kernels

#if defined(__CUDACC__)
extern "C" __global__ void homogeneousWaterLidar(const tarn::water_lidar::BathymetricLidarArtifactInputV1* input,
                                                 tarn::water_lidar::BathymetricLidarResultRecordV1* output) {
    if (blockIdx.x == 0 && threadIdx.x == 0) tarn::optix::kernels::homogeneous_water_lidar(input, output);
}
#endif
