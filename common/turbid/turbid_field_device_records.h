#pragma once
// A resident turbid field as device code reads it: one cell record per cell
// of the host tree (in the host's order), one bounds record per owner and 32
// bin records per cell (cell * 32 + bin), the bins holding means where the
// host field holds sums. Fixed little-endian layouts.

#include <cstdint>

namespace tarn::backend {

struct TurbidFieldDeviceCell {
    uint64_t path = 0;              // octants below the owner's root, level 1 in the top triple
    uint32_t parent = 0xFFFFFFFFu;  // all ones for a root
    uint32_t owner = 0;
    uint32_t level = 0;
    uint32_t sample_count = 0;
};
static_assert(sizeof(TurbidFieldDeviceCell) == 24, "device cell layout");

// The owner's box with its first and end cell indices (0 when unknown).
struct TurbidFieldDeviceBounds {
    float lower[3];
    uint32_t first_cell;
    float upper[3];
    uint32_t end_cell;
};
static_assert(sizeof(TurbidFieldDeviceBounds) == 32, "device bounds layout");

struct TurbidFieldDeviceBin {
    float weight;
    float source_mean;
    float direct_mean;
    float diffuse_mean;
    float source_second;    // weighted mean of the source channel's square
    float source_variance;  // max(0, second - mean^2)
    uint32_t sample_count;
    uint32_t reserved;
};
static_assert(sizeof(TurbidFieldDeviceBin) == 32, "device bin layout");

}  // namespace tarn::backend
