#pragma once
// The backward (sensor-side) radiance image of a scene on the processor.

#include <cstdint>

#include "common/geometry/sensor_data.h"
#include "common/requests/backward_request.h"
#include "embree/integrators/backward/traced_rays.h"
#include "embree/integrators/shared/progress_callback.h"
#include "embree/results/image_result.h"

namespace tarn::embree {

class EmbreeSceneManager;
class SceneRays;

// Checks the request (common/validation/requests/optical_request_checks.h) and the
// field-program contract, traces every pixel once per pass on the request's
// workers (all hardware threads when not positive) and returns the image
// products. Transport failures come back in native_error_flags; an error of
// the render (a medium outside the table, a resident source that cannot
// answer) is raised. `traced_rays` (benchmarks) counts the rays of the paths.
// An unbuilt scene is refused first ("simulating an image").
ImageResult render_backward(const EmbreeSceneManager& scene, const requests::BackwardRequest& request,
                            const ProgressCallback& progress = {}, TracedRays* traced_rays = nullptr);
// The same over rays taken for a product made of images (the BRF's views).
ImageResult render_backward(const SceneRays& rays, const requests::BackwardRequest& request,
                            const ProgressCallback& progress = {}, TracedRays* traced_rays = nullptr);

}  // namespace tarn::embree
