// Field kernels: per-sample keys (deepest cell, orientation bin), one
// stable sort, per leaf bin sums in double over its run of samples, per
// ancestor bin the sums of its subtree's leaves, and the point lookup.
#include "optix/kernels/turbid/turbid_field_kernels.h"

#include <stdexcept>
#include <string>

#include "common/scene/table_entry.h"
#include "common/turbid/turbid_field_device_descent.h"
#include "common/turbid/turbid_field_geometry.h"
#include "common/turbid/turbid_state_packing.h"
#include "optix/device/device_buffer.h"
#include "optix/kernels/kernel_entry.h"

namespace tarn::backend {
namespace {

constexpr uint32_t kThreads = 128;
constexpr uint32_t kBins = kTurbidFieldBins;

void check(cuda::Status status, const char* step) {
    if (status != cuda::kSuccess) {
        throw std::runtime_error(std::string("CUDA Turbid field: ") + step + " failed: " + cuda::error_string(status));
    }
}

TARN_HOST_DEVICE inline uint32_t owner_of(const uint64_t* offsets, uint32_t n_owners, uint32_t s) {
    uint32_t lo = 0, hi = n_owners;  // offsets[lo] <= s < offsets[hi]
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (offsets[mid] <= s) lo = mid; else hi = mid;
    }
    return lo;
}

struct KeyArgs {
    const turbid::TurbidLeafAreaSample* samples;
    const uint64_t* owner_offsets;
    const TurbidFieldDeviceCell* cells;
    const TurbidFieldDeviceBounds* bounds;
    uint32_t* keys;
    uint32_t* payloads;
    uint32_t n_owners;
    uint32_t n_cells;
};

TARN_HOST_DEVICE inline void field_key(uint32_t s, const KeyArgs& a) {
    const turbid::TurbidLeafAreaSample& sample = a.samples[s];
    const uint32_t owner = owner_of(a.owner_offsets, a.n_owners, s);
    const float p[3] = {sample.position[0], sample.position[1], sample.position[2]};
    const uint32_t cell = deepest_cell(a.cells, a.bounds[owner], a.n_cells, owner, p);
    const int bin = turbid_field_orientation_bin_or_none(sample.normal[0], sample.normal[1], sample.normal[2]);
    // A sample with no cell or no orientation (never in a committed field)
    // sorts past every bin.
    a.keys[s] = table_has_entry(cell, a.n_cells) && bin >= 0 ? cell * kBins + static_cast<uint32_t>(bin) : 0xFFFFFFFFu;
    a.payloads[s] = s;
}

// Per (cell, bin): weight, the three channel sums, the source square sum.
struct BinSums {
    double w, source, direct, diffuse, square;
    uint32_t count;
};

struct LeafArgs {
    const turbid::TurbidLeafAreaSample* samples;
    const float* state;
    const uint32_t* keys;
    const uint32_t* payloads;
    BinSums* sums;
    uint32_t n_samples;
    uint32_t channels[3];
};

TARN_HOST_DEVICE inline double mixture(const float* state, uint32_t n, uint32_t s, uint32_t field, bool square) {
    const double p = state[s];
    const double sunlit = state[uint64_t{1 + field} * n + s];
    const double shaded = state[uint64_t{16 + field} * n + s];
    return square ? p * sunlit * sunlit + (1.0 - p) * shaded * shaded : p * sunlit + (1.0 - p) * shaded;
}

// The sums of the samples whose key is `row`: a run of the sorted keys, in
// increasing sample order (the sort is stable), as the host adds them.
TARN_HOST_DEVICE inline void reduce_leaf_bin(uint32_t row, const LeafArgs& a) {
    uint32_t lo = 0, hi = a.n_samples;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (a.keys[mid] < row) lo = mid + 1; else hi = mid;
    }
    BinSums sum{0, 0, 0, 0, 0, 0};
    for (uint32_t k = lo; k < a.n_samples && a.keys[k] == row; ++k) {
        const uint32_t s = a.payloads[k];
        const double w = a.samples[s].weight;
        sum.w += w;
        sum.source += w * mixture(a.state, a.n_samples, s, a.channels[0], false);
        sum.direct += w * mixture(a.state, a.n_samples, s, a.channels[1], false);
        sum.diffuse += w * mixture(a.state, a.n_samples, s, a.channels[2], false);
        sum.square += w * mixture(a.state, a.n_samples, s, a.channels[0], true);
        ++sum.count;
    }
    a.sums[row] = sum;
}

struct RollupArgs {
    const TurbidFieldDeviceCell* cells;
    const BinSums* sums;
    TurbidFieldDeviceBin* bins;
    uint32_t n_cells;
};

// A leaf's bin from its own sums; an ancestor's from the sums of the leaves
// of its subtree (the host tree keeps no sample in a cell with children).
TARN_HOST_DEVICE inline void write_bin(uint32_t row, const RollupArgs& a) {
    const uint32_t c = row / kBins, bin = row % kBins;
    const uint32_t level = a.cells[c].level;
    BinSums sum = a.sums[row];
    if (table_has_entry(c + 1, a.n_cells) && a.cells[c + 1].level > level && a.cells[c + 1].parent == c) {
        sum = BinSums{0, 0, 0, 0, 0, 0};
        for (uint32_t d = c + 1; d < a.n_cells && a.cells[d].level > level; ++d) {
            const bool leaf = !(table_has_entry(d + 1, a.n_cells) && a.cells[d + 1].parent == d);
            if (!leaf) continue;
            const BinSums& part = a.sums[d * kBins + bin];
            sum.w += part.w;
            sum.source += part.source;
            sum.direct += part.direct;
            sum.diffuse += part.diffuse;
            sum.square += part.square;
            sum.count += part.count;
        }
    }
    TurbidFieldDeviceBin out{0, 0, 0, 0, 0, 0, sum.count, 0};
    if (sum.w > 0.0) {
        const double mean = sum.source / sum.w;
        const double second = sum.square / sum.w;
        out.weight = static_cast<float>(sum.w);
        out.source_mean = static_cast<float>(mean);
        out.direct_mean = static_cast<float>(sum.direct / sum.w);
        out.diffuse_mean = static_cast<float>(sum.diffuse / sum.w);
        out.source_second = static_cast<float>(second);
        const double variance = second - mean * mean;
        out.source_variance = static_cast<float>(variance > 0.0 ? variance : 0.0);
    }
    a.bins[row] = out;
}

struct LookupArgs {
    const TurbidFieldDeviceCell* cells;
    const TurbidFieldDeviceBounds* bounds;
    const TurbidFieldDeviceBin* bins;
    TurbidFieldDeviceLookup* out;
    uint32_t n_owners;
    uint32_t n_cells;
    uint32_t owner;
    uint32_t kind;
    float position[3];
    float direction[3];
};

TARN_HOST_DEVICE inline void lookup_field(uint32_t, const LookupArgs& a) {
    TurbidFieldDeviceLookup result{0.0f, 0, 0, 0};
    const int bin = turbid_field_orientation_bin_or_none(a.direction[0], a.direction[1], a.direction[2]);
    const uint32_t matched = table_has_entry(a.owner, a.n_owners) && bin >= 0
                                 ? deepest_cell(a.cells, a.bounds[a.owner], a.n_cells, a.owner, a.position)
                                 : a.n_cells;
    if (table_has_entry(matched, a.n_cells)) {
        result.matched_depth = a.cells[matched].level;
        for (uint32_t c = matched; table_has_entry(c, a.n_cells); c = a.cells[c].parent) {
            const TurbidFieldDeviceBin& b = a.bins[uint64_t{c} * kBins + static_cast<uint32_t>(bin)];
            if (!(b.weight > 0.0f)) continue;
            result.value = a.kind == 0 ? b.source_mean : (a.kind == 1 ? b.direct_mean : b.diffuse_mean);
            result.fallback_depth = a.cells[c].level;
            result.found = 1;
            break;
        }
    }
    *a.out = result;
}

TARN_KERNEL_1D(field_keys, KeyArgs, field_key)
TARN_KERNEL_1D(reduce_field_bins, LeafArgs, reduce_leaf_bin)
TARN_KERNEL_1D(rollup_field_bins, RollupArgs, write_bin)
TARN_KERNEL_1D(lookup_field_kernel, LookupArgs, lookup_field)

}  // namespace

void assemble_turbid_field_optix(const turbid::TurbidLeafAreaSample* samples, const float* state,
                                 const uint64_t* owner_offsets, const TurbidFieldDeviceCell* cells,
                                 const TurbidFieldDeviceBounds* bounds, TurbidFieldDeviceBin* bins, uint32_t n_samples,
                                 uint32_t n_owners, uint32_t n_cells, const TurbidFieldChannels& channels) {
    if (n_cells >= (uint32_t{1} << 27)) {
        throw std::invalid_argument("OptiX Turbid field cell count exceeds native device indexing");
    }
    // Every sample's key goes through one device sort.
    if (n_samples > cuda::kMaxSortPairs) {
        throw std::invalid_argument("OptiX Turbid field sample count exceeds native device indexing");
    }
    // Every sample is placed in a cell of its owner.
    if (n_samples > 0 && (n_owners == 0 || n_cells == 0)) {
        throw std::invalid_argument("OptiX Turbid field samples need owners and cells");
    }
    cuda::DeviceBuffer<uint32_t> keys, payloads;
    cuda::DeviceBuffer<BinSums> sums;
    check(keys.allocate(n_samples), "scratch allocation");
    check(payloads.allocate(n_samples), "scratch allocation");
    check(sums.allocate(uint64_t{n_cells} * kBins), "scratch allocation");
    check(field_keys(n_samples, kThreads, nullptr,
                     {samples, owner_offsets, cells, bounds, keys.data(), payloads.data(), n_owners, n_cells}),
          "Morton/orientation key launch");
    check(cuda::sort_pairs(keys.data(), payloads.data(), n_samples), "field key sort");
    LeafArgs leaf{samples, state, keys.data(), payloads.data(), sums.data(), n_samples,
                  {static_cast<uint32_t>(channels.source), static_cast<uint32_t>(channels.direct),
                   static_cast<uint32_t>(channels.diffuse)}};
    check(reduce_field_bins(n_cells * kBins, kThreads, nullptr, leaf), "field reduction launch");
    check(rollup_field_bins(n_cells * kBins, kThreads, nullptr, {cells, sums.data(), bins, n_cells}),
          "field ancestor rollup launch");
    check(cuda::synchronize(), "field assembly synchronization");
}

TurbidFieldDeviceLookup lookup_turbid_field_optix(const TurbidFieldDeviceCell* cells,
                                                  const TurbidFieldDeviceBounds* bounds,
                                                  const TurbidFieldDeviceBin* bins, uint32_t n_owners,
                                                  uint32_t n_cells, uint32_t owner, const float position[3],
                                                  const float direction[3], uint32_t kind) {
    cuda::DeviceBuffer<TurbidFieldDeviceLookup> out;
    check(out.allocate(1), "scratch allocation");
    LookupArgs args{cells, bounds, bins, out.data(), n_owners, n_cells, owner, kind,
                    {position[0], position[1], position[2]}, {direction[0], direction[1], direction[2]}};
    check(lookup_field_kernel(1, 1, nullptr, args), "field lookup launch");
    TurbidFieldDeviceLookup result;
    check(cuda::copy_to_host(&result, out.data(), sizeof(result)), "field lookup download");
    if (result.found == 0) {
        throw std::invalid_argument("Turbid field lookup has no populated spatial/orientation ancestor");
    }
    return result;
}

}  // namespace tarn::backend
