#pragma once
// One Monte Carlo sample of the radiance one pixel sees in one pass, in a
// scene with optical turbid media: the path runs through surfaces, closed
// medium boundaries, vegetation and homogeneous media and periodic tiles.

#include <cstdint>

#include "embree/integrators/backward/backward_context.h"
#include "embree/integrators/backward/optical_image_buffers.h"

namespace tarn::embree {

// Returns 0, or the fault word (transport_fault.h) that ended the path: the
// failure codes 1 and 2 from the media look-ups (2 also for a ninth nested
// medium entered at a boundary), 4 for the boundary
// traversal limit in homogeneous media, 8 for vegetation and homogeneous
// media active together, or an error of a medium outside the table or of a
// resident spectral source; the pixel's sums are then left unchanged. A ray
// the scene refuses to trace throws backend::TransportFailure.
uint32_t trace_backward_turbid_sample(const BackwardContext& ctx, int32_t x, int32_t y, int32_t pass,
                                      product::OpticalImageBuffers& buffers, product::OpticalSampleRecord& record);

}  // namespace tarn::embree
