#pragma once
// Where a SIF source sample falls within its instance: the bin of each
// coordinate on the instance's grid, and the orientation bin of its normal.
// Single precision throughout, with float bin edges, so that every backend
// puts a sample on an edge into the same bin.

#include <cstdint>

namespace tarn::backend {

// The bin of `coordinate` among `n` equal bins over [lo, hi]: edges are
// e(j) = (j * d) / n with d = hi - lo, and a coordinate on an inner edge e(k)
// is in bin k. A coordinate up to 2^-20 * d outside the range is clamped into
// the first or last bin. -1 when the coordinate is farther out, not finite,
// or the axis is degenerate (n < 1, d not a positive normal finite float).
int32_t sif_axis_bin(float coordinate, float lo, float hi, int32_t n);

// The orientation bin t * phi_bins + p of a normal: folded into the upper
// hemisphere (z >= 0), t from the polar angle over [0, pi/2], p from the
// azimuth over [0, 2 pi). -1 when the normal has no length.
int64_t sif_orientation_bin(float nx, float ny, float nz, int32_t theta_bins, int32_t phi_bins);

}  // namespace tarn::backend
