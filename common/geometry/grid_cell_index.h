#pragma once
// Binning of a world coordinate into a regular grid of cells with one rule at
// cell boundaries, so tallies never depend on division round-off. Pure, never
// throws, allocates nothing.

namespace tarn::grid {

// Index in [0, cells - 1] of the cell of `coordinate` on a grid of `cells`
// cells over [0, extent]: a coordinate equal to the single-precision boundary
// k * extent / cells lies in cell k, the right edge in the last cell, and
// round-off of extent * 2^-20 beyond either end still counts as inside.
// -1 for a non-finite coordinate, one outside that tolerance, no cells, or an
// extent that is not a positive normal finite float.
int world_to_cell(float coordinate, float extent, int cells);

}  // namespace tarn::grid
