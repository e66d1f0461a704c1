// Assembly of a turbid field's octrees from a state's samples.
#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <vector>

#include "common/turbid/owned_turbid_state.h"
#include "common/turbid/turbid_field_storage.h"

namespace tarn::backend {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// What one sample adds to the bins of every cell on its path, formed once.
struct SampleContribution {
    // Depends on the sample's normal alone, so it is the same at every depth.
    int bin = 0;
    double weight = 0.0;
    double source = 0.0;  // weight * channel mixture
    double direct = 0.0;
    double diffuse = 0.0;
    // Weight times the mean of the squares, not the square of the mean.
    double source_square = 0.0;
};

double mixture(const OwnedTurbidState& state, TurbidStateField field, std::size_t s, bool square) {
    // Mean over two states, sunlit with probability p and shaded with 1 - p. For p = 0.25, sunlit
    // 8 and shaded 4 the mean is 2 + 3 = 5, and the mean of the squares is 16 + 12 = 28, not 25.
    const double p = state.p_sun[s];
    const double sunlit = state.sunlit[field][s];
    const double shaded = state.shaded[field][s];
    return square ? p * sunlit * sunlit + (1.0 - p) * shaded * shaded : p * sunlit + (1.0 - p) * shaded;
}

std::vector<SampleContribution> contributions(const TurbidDomainStorage::Resident& resident,
                                              const OwnedTurbidState& state, const TurbidFieldChannels& channels) {
    // The result runs parallel to the accepted samples, and the state's arrays are read at the
    // same index, so they need an entry for each sample.
    const std::vector<turbid::TurbidLeafAreaSample>& samples = resident.accepted.samples;
    std::vector<SampleContribution> out(samples.size());
    for (std::size_t s = 0; s < samples.size(); ++s) {
        const turbid::TurbidLeafAreaSample& sample = samples[s];
        SampleContribution& c = out[s];
        c.bin = turbid_field_orientation_bin(sample.normal[0], sample.normal[1], sample.normal[2]);
        c.weight = sample.weight;
        c.source = c.weight * mixture(state, channels.source, s, false);
        c.direct = c.weight * mixture(state, channels.direct, s, false);
        c.diffuse = c.weight * mixture(state, channels.diffuse, s, false);
        c.source_square = c.weight * mixture(state, channels.source, s, true);
    }
    return out;
}

// The recursive subdivision of one owner's samples; cells are appended in
// pre-order.
class OwnerAssembly {
public:
    OwnerAssembly(OwnedTurbidField& field, const std::vector<SampleContribution>& values,
                  const std::vector<TurbidFieldCoordinates>& coordinates, uint32_t owner, uint32_t leaf_cap)
        : field_(field), values_(values), coordinates_(coordinates), owner_(owner), leaf_cap_(leaf_cap) {}

    // `samples` index the resident's samples; `coordinates_` is indexed alike.
    void cell(const std::vector<uint64_t>& samples, uint64_t code, uint32_t depth, uint32_t parent) {
        const uint64_t owners = field_.owner_keys.size();
        // Checked before the append, so the cell array never grows past the budget.
        if (turbid_field_resident_bytes(field_.cells.size() + 1, owners) > field_.memory_budget) {
            throw std::invalid_argument("Turbid field memory budget cannot hold the next cell");
        }
        // An index survives the reallocations that the recursion causes, while a reference does
        // not; the children store it as their parent.
        const auto index = static_cast<uint32_t>(field_.cells.size());
        TurbidFieldCell& added = field_.cells.emplace_back();
        added.sort_key = turbid_field_sort_key(code, depth);
        added.morton_code = code;
        added.parent_index = parent;
        added.owner_index = owner_;
        added.depth = depth;
        added.sample_count = static_cast<uint32_t>(samples.size());
        // Each sample adds to one bin of every cell on its path, so a cell's bins cover its whole
        // subtree. Without host values the bins are left as created and only the topology is
        // built.
        if (!values_.empty()) {
            for (const uint64_t s : samples) {
                const SampleContribution& v = values_[s];
                TurbidFieldBin& bin = added.bins[static_cast<std::size_t>(v.bin)];
                bin.weight += v.weight;
                bin.source_sum += v.source;
                bin.direct_sum += v.direct;
                bin.diffuse_sum += v.diffuse;
                bin.source_square_sum += v.source_square;
                bin.bin_sample_count += 1;
            }
        }
        // Also ends an owner without samples, whose root stays as a single cell.
        if (samples.size() <= leaf_cap_) return;
        // Samples that share an octant at every level never separate, so splitting needs this
        // bound.
        if (depth >= kTurbidFieldMaxDepth) {
            throw std::invalid_argument("Turbid field depth cannot satisfy its leaf sample cap");
        }

        std::array<std::vector<uint64_t>, 8> children;
        for (const uint64_t s : samples) children[turbid_field_octant(coordinates_[s], depth + 1)].push_back(s);
        // Only occupied octants become cells. Testing all direct children together refuses the
        // split before any of them is appended; each child still repeats the test for itself.
        uint64_t occupied = 0;
        for (const auto& child : children) occupied += child.empty() ? 0 : 1;
        if (turbid_field_resident_bytes(field_.cells.size() + occupied, owners) > field_.memory_budget) {
            throw std::invalid_argument("Turbid field memory budget cannot satisfy leaf sample cap");
        }
        field_.cells[index].is_leaf = false;  // `added` may have moved
        // Depth first in ascending octant order, which gives the pre-order. A child's code is its
        // parent's with three more bits: code 5 and octant 3 give 5 * 8 + 3 = 43.
        for (uint64_t k = 0; k < 8; ++k) {
            if (!children[k].empty()) cell(children[k], (code << 3) | k, depth + 1, index);
        }
    }

private:
    // Held by reference, so the field, values and coordinates must outlive this object; `assemble`
    // uses it only as a temporary.
    OwnedTurbidField& field_;
    const std::vector<SampleContribution>& values_;  // empty without host values
    const std::vector<TurbidFieldCoordinates>& coordinates_;
    uint32_t owner_;
    uint32_t leaf_cap_;
};

// Leaf statistics and the first (leaf, bin) pair that an ancestor answers.
void note_fallbacks(OwnedTurbidField& field, bool host_values) {
    for (const TurbidFieldCell& leaf : field.cells) {
        if (!leaf.is_leaf) continue;
        // Counted with or without host values, as it needs only the topology.
        field.max_leaf_samples = std::max(field.max_leaf_samples, leaf.sample_count);
        if (!host_values) continue;
        for (int b = 0; b < kTurbidFieldBins; ++b) {
            if (leaf.bins[static_cast<std::size_t>(b)].weight > 0.0) continue;
            // Climbs to the nearest ancestor with weight in the same bin. If even the root has
            // none, the pair is not counted.
            for (uint32_t up = leaf.parent_index; up != kTurbidRootParent; up = field.cells[up].parent_index) {
                if (!(field.cells[up].bins[static_cast<std::size_t>(b)].weight > 0.0)) continue;
                // Only the first hit records a probe: a position and normal for which the leaf's
                // own bin is empty. First means in storage order, by owner, then pre-order, then
                // bin.
                if (++field.ancestor_fallback_count == 1) {
                    field.fallback_probe_position =
                        turbid_field_cell_centre(leaf.morton_code, leaf.depth, field.owner_bounds[leaf.owner_index]);
                    field.fallback_probe_normal = turbid_field_bin_centre(b);
                }
                // One ancestor is enough, so a pair counts once however many cells above it hold
                // weight.
                break;
            }
        }
    }
}

}  // namespace

void require_turbid_field_layout(const TurbidDomainStorage::Resident& resident) {
    // Samples are binned by the field's fixed layout, so a domain sampled under another one is
    // refused rather than binned again.
    const turbid::TurbidSamplingConfig& sampling = resident.accepted.sampling;
    if (sampling.orientation_theta_bins != kTurbidFieldThetaBins ||
        sampling.orientation_phi_bins != kTurbidFieldPhiBins) {
        throw std::invalid_argument("Task 7 TurbidField requires the default 4 x 8 orientation layout");
    }
}

uint64_t turbid_field_resident_bytes(uint64_t cells, uint64_t owners) {
    // Dividing the limit tests the product before it can wrap.
    if (cells > kMax / kTurbidFieldCellBytes) throw std::overflow_error("Turbid field cell byte overflow");
    uint64_t bytes = cells * kTurbidFieldCellBytes;
    auto add = [&bytes](uint64_t term) {
        if (bytes > kMax - term) throw std::overflow_error("Turbid field resident byte overflow");
        bytes += term;
    };
    // Without owners only the closing cell offset remains.
    if (owners == 0) {
        add(8);
        return bytes;
    }
    // Covers the 8-byte term as well, which is smaller. In all each owner costs 56 bytes, so 2
    // owners add 2 * 56 + 8 = 120 bytes to those of the cells.
    if (owners > kMax / 24) throw std::overflow_error("Turbid field owner byte overflow");
    add(owners * 24);     // owner keys
    add(owners * 24);     // owner bounds
    add(owners * 8);      // cell offsets, one per owner
    add(8);               // and the closing one
    return bytes;
}

void TurbidFieldStorage::assemble(OwnedTurbidField& field, const TurbidDomainStorage::Resident& resident,
                                  const OwnedTurbidState& state, bool host_values) {
    // Expects the owner keys, owner bounds, channels and memory budget to be filled in, and the
    // cells and offsets to be empty, because it appends to both.
    const turbid::TurbidLeafAreaSampleSet& accepted = resident.accepted;
    require_turbid_field_layout(resident);
    field.owner_cell_offsets.push_back(0);
    const uint64_t owners = field.owner_keys.size();
    // Every owner gets a root, even one without samples, so this minimum is tested before any work
    // is done.
    if (turbid_field_resident_bytes(owners, owners) > field.memory_budget) {
        throw std::invalid_argument("Turbid field memory budget cannot hold mandatory roots");
    }

    const std::vector<SampleContribution> values =
        host_values ? contributions(resident, state, field.channels) : std::vector<SampleContribution>{};
    std::vector<TurbidFieldCoordinates> coordinates(accepted.samples.size());
    for (uint64_t o = 0; o < owners; ++o) {
        std::vector<uint64_t> samples;
        for (uint64_t s = accepted.owner_offsets[o]; s < accepted.owner_offsets[o + 1]; ++s) {
            // Coordinates are relative to the bounds of the sample's own owner but stored under
            // its index in the whole set, as `cell` looks them up.
            coordinates[s] = quantise_turbid_field_position(accepted.samples[s].position.data(), field.owner_bounds[o]);
            samples.push_back(s);
        }
        OwnerAssembly(field, values, coordinates, static_cast<uint32_t>(o), accepted.sampling.max_samples_per_leaf_cell)
            .cell(samples, 0, 0, kTurbidRootParent);
        // Closes this owner's range and opens the next: owners with 3 and 1 cells give offsets 0,
        // 3, 4.
        field.owner_cell_offsets.push_back(field.cells.size());
    }

    field.resident_bytes = turbid_field_resident_bytes(field.cells.size(), owners);
    field.minimum_resident_bytes = field.resident_bytes;
    // The checks before each append use the same formula, so a hit here means broken bookkeeping
    // rather than bad input.
    if (field.resident_bytes > field.memory_budget) {
        throw std::logic_error("Turbid field final resident bytes exceed its hard budget");
    }
    note_fallbacks(field, host_values);
    // The bins hold no values in this case, so there is no source to integrate.
    if (!host_values) {
        field.topology_source = "native.host-topology.device-values";
        return;
    }
    for (uint64_t o = 0; o < owners; ++o) {
        // The first cell in an owner's range is its root, whose bins already cover all of the
        // owner's samples; adding deeper cells would count them again.
        for (const TurbidFieldBin& bin : field.cells[field.owner_cell_offsets[o]].bins) {
            field.integrated_source += bin.source_sum;
        }
    }
}

}  // namespace tarn::backend
