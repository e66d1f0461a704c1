#pragma once
// Everything a renderer asks of a material at a shading point, over a
// ClosureSceneView: optical, thermal and fluorescence closures, the
// absorption partition, the sampling weights and the registered albedo.

#include "common/closures/absorption_partition.h"
#include "common/closures/closure_scene_view.h"
#include "common/closures/fluorescence_closure_evaluation.h"
#include "common/closures/material_optical_closure.h"
#include "common/closures/optical_sampling_weight_cache.h"
#include "common/closures/optical_sampling_weights_evaluation.h"
#include "common/closures/registered_surface_albedo.h"
#include "common/closures/thermal_closure_evaluation.h"
