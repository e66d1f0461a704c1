#pragma once
// The debug request and answer of the homogeneous-water LiDAR unit, the same
// on every backend: a flat dictionary in (every key optional), the input
// record of the bathymetric LiDAR executor; its result as a flat dictionary
// of echoes, times, bins and provenance.

#include <pybind11/pybind11.h>

#include "common/water_lidar/bathymetric_lidar_artifact.h"

namespace tarn::bindings {

// Keys are read in the record's order; an absent key takes its default, a
// present one must convert (None does not). The flag word starts at 1 and
// each true switch ors its bit in; the record's other fields stay zero.
water_lidar::BathymetricLidarArtifactInputV1 read_homogeneous_water_lidar_request(const pybind11::dict& request);

// The twelve result values, then "backend", "workflow"
// ("_homogeneous_water_lidar_debug"), "executor", "native" and the two
// timings of the record.
pybind11::dict homogeneous_water_lidar_answer(const water_lidar::BathymetricLidarArtifactResultV1& result,
                                              const char* backend);

}  // namespace tarn::bindings
