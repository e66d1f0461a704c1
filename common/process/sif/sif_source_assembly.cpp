/*
 * Turns scattered source samples into mean spectra per instance. The view is validated and the
 * result sized first, then one serial pass groups the sample indices by instance. After that each
 * instance is handled on its own: its accepted samples are summed in private double arrays while
 * their counts go straight into the result, and the sums are then divided into the float fields.
 * Instances share only the result, where each writes its own ranges.
 */
#include "common/process/sif/sif_source_assembly.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/execution/parallel_items.h"
#include "common/process/sif/sif_source_sample.h"

namespace tarn::backend {
namespace {

using backend::SifSourceAssemblyRequestView;
using backend::SifSourceAssemblyResult;

// Sizes widened to 64 bits once, so that the index products built from them are not formed in 32
// bits.
struct Extents {
    uint64_t slots;  // cell slots per instance
    uint64_t bins;   // orientation bins
    uint64_t bands;
    uint64_t samples;
};

Extents extents(const SifSourceAssemblyRequestView& v) {
    return {static_cast<uint64_t>(v.cell_stride),
            static_cast<uint64_t>(v.theta_bins) * static_cast<uint64_t>(v.phi_bins), static_cast<uint64_t>(v.n_bands),
            static_cast<uint64_t>(v.n_samples)};
}

// The samples of each instance in ascending order: those of instance i are
// order[offsets[i]] .. order[offsets[i + 1] - 1].
struct SampleLists {
    // Has one entry more than there are instances, so the last instance also finds its end at i +
    // 1; an instance without samples has two equal offsets.
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> order;
};

// A stable counting sort. For two instances and ids {1, 0, 1} the counts give offsets {0, 1, 2},
// the running sum makes them {0, 1, 3}, and the order becomes {1, 0, 2}.
SampleLists sample_lists(const SifSourceAssemblyRequestView& v) {
    SampleLists lists;
    lists.offsets.assign(static_cast<std::size_t>(v.n_instances) + 1, 0);
    // Counting into id + 1 keeps entry 0 at zero, which lets the running sum yield start
    // positions. Ids index the array directly and must lie in [0, n_instances).
    for (uint64_t s = 0; s < v.instance_ids.count; ++s) ++lists.offsets[v.instance_ids.data[s] + 1];
    for (std::size_t i = 1; i < lists.offsets.size(); ++i) lists.offsets[i] += lists.offsets[i - 1];
    // Write cursors, kept apart from the offsets because they advance as samples are placed, while
    // the offsets must survive for the lookups.
    std::vector<uint64_t> next(lists.offsets.begin(), lists.offsets.end() - 1);
    lists.order.resize(v.instance_ids.count);
    // Walking the samples upwards keeps them ascending within each instance, which fixes the order
    // of the later floating-point sums. Indices are stored in 32 bits, so the sample count has to
    // fit.
    for (uint64_t s = 0; s < v.instance_ids.count; ++s)
        lists.order[next[v.instance_ids.data[s]]++] = static_cast<uint32_t>(s);
    return lists;
}

// Sums of one instance, in double precision; they live while it is assembled.
struct InstanceSums {
    std::vector<double> spatial;       // [cell slot, band]
    std::vector<double> orientation;   // [bin, band]
    // Cell slot and bin are flattened into one pair index: with 4 bins and 3 bands, slot 2 and bin
    // 1 start at (2 * 4 + 1) * 3 = 27.
    std::vector<double> joint;         // [cell slot, bin, band]
    // Must stay declared after `joint`, whose size the constructor reads; members are initialised
    // in declaration order.
    std::vector<double> direct_joint;  // [cell slot, bin, band]
    std::vector<double> total;         // [band]
    std::vector<double> direct_total;  // [band]
    uint64_t accepted = 0;

    explicit InstanceSums(const Extents& x)
        : spatial(x.slots * x.bands),
          orientation(x.bins * x.bands),
          joint(x.slots * x.bins * x.bands),
          direct_joint(joint.size()),
          total(x.bands),
          direct_total(x.bands) {}
};

// Adds each accepted sample to one cell, one bin and their pair, so the spatial, orientation and
// joint counts of an instance each sum to `accepted`.
void accumulate_samples(const SifSourceAssemblyRequestView& v, const Extents& x, const SampleLists& lists, uint64_t i,
                        InstanceSums& sums, SifSourceAssemblyResult& r) {
    for (uint64_t k = lists.offsets[i]; k < lists.offsets[i + 1]; ++k) {
        const uint64_t s = lists.order[k];
        const SifSampleSlot slot = sif_sample_slot(v, i, s);
        // A rejected sample enters neither sums nor counts, so it does not dilute the instance
        // mean either.
        if (!slot.accepted) continue;
        const uint64_t cell = slot.cell, bin = slot.bin;
        ++sums.accepted;
        // Counts go directly into the shared result without a lock, because these ranges belong to
        // instance `i` alone.
        ++r.spatial_counts[i * x.slots + cell];
        ++r.orientation_counts[i * x.bins + bin];
        ++r.joint_counts[(i * x.slots + cell) * x.bins + bin];
        double* spatial = &sums.spatial[cell * x.bands];
        double* orientation = &sums.orientation[bin * x.bands];
        double* joint = &sums.joint[(cell * x.bins + bin) * x.bands];
        double* direct_joint = &sums.direct_joint[(cell * x.bins + bin) * x.bands];
        for (uint64_t b = 0; b < x.bands; ++b) {
            // The source is stored band by band: with 100 samples, band 2 of sample 7 is entry
            // 207.
            const double value = v.source_band_major.data[b * x.samples + s];
            const double direct = v.direct_source_band_major.data[b * x.samples + s];
            spatial[b] += value;
            orientation[b] += value;
            joint[b] += value;
            direct_joint[b] += direct;
            sums.total[b] += value;
            sums.direct_total[b] += direct;
        }
    }
}

// Mean spectra per bin of `count` bins: sum / n where a bin has samples, the
// instance mean where it has none, 0 for an instance without samples.
void mean_spectra(const std::vector<double>& sums, const InstanceSums& instance, const uint32_t* counts, uint64_t count,
                  uint64_t bands, float* out) {
    for (uint64_t j = 0; j < count; ++j) {
        const uint32_t n = counts[j];
        for (uint64_t b = 0; b < bands; ++b)
            out[j * bands + b] = sif_bin_mean(sums[j * bands + b], n, instance.total[b], instance.accepted);
    }
}

// Works in a fixed order: cell and bin means first, then the instance means, then the pairs, since
// an empty pair is filled from the values written before it.
void finalize_instance(const Extents& x, uint64_t i, const InstanceSums& sums, SifSourceAssemblyResult& r) {
    const uint64_t a = sums.accepted;
    float* spatial = &r.spatial_field[i * x.slots * x.bands];
    float* orientation = &r.orientation_field[i * x.bins * x.bands];
    mean_spectra(sums.spatial, sums, &r.spatial_counts[i * x.slots], x.slots, x.bands, spatial);
    mean_spectra(sums.orientation, sums, &r.orientation_counts[i * x.bins], x.bins, x.bands, orientation);

    // The instance's mean spectra, as the empty pairs take them.
    std::vector<float> mean(x.bands, 0.0f), direct_mean(x.bands, 0.0f);
    for (uint64_t b = 0; b < x.bands; ++b) {
        mean[b] = sif_instance_mean(sums.total[b], a);
        direct_mean[b] = sif_instance_mean(sums.direct_total[b], a);
    }
    // Pairs are numbered across all instances here, while `pair` below counts within one; the
    // result takes their sum, the private sums take `pair` alone.
    const uint64_t first_pair = i * x.slots * x.bins;
    for (uint64_t c = 0; c < x.slots; ++c) {
        for (uint64_t o = 0; o < x.bins; ++o) {
            const uint64_t pair = c * x.bins + o;
            const uint32_t n = r.joint_counts[first_pair + pair];
            float* joint = &r.joint_field[(first_pair + pair) * x.bands];
            float* direct = &r.direct_joint_field[(first_pair + pair) * x.bands];
            for (uint64_t b = 0; b < x.bands; ++b) {
                if (n > 0) {
                    // The division is done in double and narrowed once: two samples of 1 and 2 in
                    // a pair give 1.5.
                    joint[b] = static_cast<float>(sums.joint[pair * x.bands + b] / n);
                    direct[b] = static_cast<float>(sums.direct_joint[pair * x.bands + b] / n);
                    continue;
                }
                // No sample fell in this pair, so its value is derived from its cell's mean, its
                // bin's mean and the instance mean.
                joint[b] = sif_empty_joint(spatial[c * x.bands + b], orientation[o * x.bands + b], mean[b]);
                // Direct sums are kept per pair and per instance only, so there is no cell or bin
                // mean to draw on and the instance mean stands in.
                direct[b] = direct_mean[b];
            }
        }
    }
}

}  // namespace

SifSourceAssemblyResult sized_sif_source_assembly_result(const SifSourceAssemblyRequestView& v) {
    v.validate();
    const Extents x = extents(v);
    const auto n = static_cast<uint64_t>(v.n_instances);
    SifSourceAssemblyResult r;
    r.spatial_field.assign(n * x.slots * x.bands, 0.0f);
    r.orientation_field.assign(n * x.bins * x.bands, 0.0f);
    // finalize_instance writes instances * slots * bins * bands entries in each joint field, so
    // the size must cover that product.
    const uint64_t joint = backend::sif_joint_field_size(v);
    r.joint_field.assign(joint, 0.0f);
    r.direct_joint_field.assign(joint, 0.0f);
    r.spatial_counts.assign(n * x.slots, 0);
    r.orientation_counts.assign(n * x.bins, 0);
    // Counts have no band dimension, since a sample contributes to every band at once.
    r.joint_counts.assign(n * x.slots * x.bins, 0);
    return r;
}

SifSourceAssemblyResult assemble_sif_source(const SifSourceAssemblyRequestView& v, ExecutionRecord execution) {
    // Comes before the grouping because it validates the view, whose ids are then used as indices.
    SifSourceAssemblyResult r = sized_sif_source_assembly_result(v);
    const Extents x = extents(v);
    const SampleLists lists = sample_lists(v);

    for_each_item_in_parallel(v.n_instances, [&](int64_t instance) {
        const auto i = static_cast<uint64_t>(instance);
        // Built inside the loop body so that its memory is released after each instance; the joint
        // arrays grow with slots * bins * bands.
        InstanceSums sums(x);
        accumulate_samples(v, x, lists, i, sums, r);
        finalize_instance(x, i, sums, r);
    });

    r.execution = std::move(execution);
    return r;
}

}  // namespace tarn::backend
