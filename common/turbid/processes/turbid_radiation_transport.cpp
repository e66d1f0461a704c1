#include "common/turbid/processes/turbid_radiation_transport.h"

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "common/scene/table_entry.h"
#include "common/turbid/processes/turbid_radiation_sample_lists.h"
#include "common/validation/band_count.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

[[noreturn]] void refuse(const char* message) { throw std::invalid_argument(message); }

constexpr std::size_t kMaxActiveEntries = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

// The owners active at every sample of each owner: the owner itself, then
// the owners whose media its overlap list names, each once.
std::vector<std::vector<std::size_t>> active_owners(const TurbidDomainStorage::Resident& resident,
                                                    const TurbidRadiationRequestView& view) {
    std::unordered_map<uint64_t, std::size_t> owner_of_medium;
    owner_of_medium.reserve(view.owners.count);
    for (std::size_t j = 0; j < view.owners.count; ++j) owner_of_medium.emplace(view.owners[j].medium_id, j);

    const turbid::TurbidDomainDescription& d = resident.request.description;
    std::vector<std::vector<std::size_t>> active(view.owners.count);
    for (std::size_t j = 0; j < view.owners.count; ++j) {
        std::vector<std::size_t>& list = active[j];
        list.push_back(j);
        for (uint64_t k = d.overlap_offsets[j]; k < d.overlap_offsets[j + 1]; ++k) {
            const auto found = owner_of_medium.find(d.overlap_medium_ids[k]);
            if (found == owner_of_medium.end()) refuse("Turbid radiation overlap references an unknown owner");
            bool listed = false;
            for (std::size_t i : list) listed = listed || i == found->second;
            if (!listed) list.push_back(found->second);
        }
    }
    return active;
}

// Row r of the three tables from owner j's optics; a row two owners share
// must get the same optics from both.
void fill_medium_optics(const TurbidRadiationRequestView& view, uint64_t medium_count,
                        TurbidRadiationTransportInput& in) {
    const uint64_t bands = view.band_count;
    const std::size_t cells =
        static_cast<std::size_t>(checked_size_product(medium_count, bands, "Turbid radiation medium optics"));
    in.medium_reflectance.assign(cells, 0.0f);
    in.medium_back_reflectance.assign(cells, 0.0f);
    in.medium_transmittance.assign(cells, 0.0f);
    std::vector<bool> seen(static_cast<std::size_t>(medium_count), false);
    for (std::size_t j = 0; j < view.owners.count; ++j) {
        const int32_t r = view.owners[j].transport_medium_id;
        if (!table_has_entry(r, medium_count))
            throw std::invalid_argument("Turbid transport medium ID is not resident in the scene (owner " +
                                        std::to_string(j) + ": transport_medium_id " + std::to_string(r) +
                                        ", scene media " + std::to_string(medium_count) +
                                        "): give an index of the media set_optical_turbid_media set");
        const std::size_t row = static_cast<std::size_t>(r) * bands, from = j * bands;
        for (uint64_t b = 0; b < bands; ++b) {
            const float given[3] = {view.reflectance[from + b], view.back_reflectance[from + b],
                                    view.transmittance[from + b]};
            float* table[3] = {&in.medium_reflectance[row + b], &in.medium_back_reflectance[row + b],
                               &in.medium_transmittance[row + b]};
            for (int k = 0; k < 3; ++k) {
                // Unordered (NaN) pairs conflict too.
                if (seen[static_cast<std::size_t>(r)] && !(*table[k] == given[k]))
                    refuse("shared Turbid transport medium has conflicting optics");
                *table[k] = given[k];
            }
        }
        seen[static_cast<std::size_t>(r)] = true;
    }
}

}  // namespace

TurbidRadiationOwnerTransport prepare_turbid_radiation_owners(const TurbidDomainStorage::Resident& resident,
                                                              const OwnedTurbidRadiationRequest& request,
                                                              uint64_t medium_count) {
    request.validate(resident.request.description);
    if (medium_count == 0) refuse("Turbid radiation requires resident optical media");
    const TurbidRadiationRequestView& view = request.view;
    const turbid::TurbidLeafAreaSampleSet& set = resident.accepted;

    TurbidRadiationOwnerTransport t;
    const std::vector<std::vector<std::size_t>> active = active_owners(resident, view);
    t.owner_active_offsets.push_back(0);
    t.owner_expanded_offsets.push_back(0);
    for (std::size_t j = 0; j < view.owners.count; ++j) {
        t.owner_medium_ids.push_back(view.owners[j].transport_medium_id);
        t.owner_instance_ids.push_back(view.owners[j].transport_instance_id);
        for (std::size_t i : active[j]) {
            t.owner_active_medium_ids.push_back(view.owners[i].transport_medium_id);
            t.owner_active_instance_ids.push_back(view.owners[i].transport_instance_id);
        }
        // Both the owners' lists and the samples' are indexed by int32.
        t.expanded_active_count += (set.owner_offsets[j + 1] - set.owner_offsets[j]) * active[j].size();
        if (t.expanded_active_count > kMaxActiveEntries || t.owner_active_medium_ids.size() > kMaxActiveEntries)
            throw std::overflow_error("Turbid radiation active-medium index overflow");
        t.owner_active_offsets.push_back(static_cast<int32_t>(t.owner_active_medium_ids.size()));
        t.owner_expanded_offsets.push_back(static_cast<int32_t>(t.expanded_active_count));
    }

    TurbidRadiationTransportInput optics;
    fill_medium_optics(view, medium_count, optics);
    t.medium_reflectance = std::move(optics.medium_reflectance);
    t.medium_back_reflectance = std::move(optics.medium_back_reflectance);
    t.medium_transmittance = std::move(optics.medium_transmittance);
    t.sky_diffuse_radiance.assign(view.sky_radiance, view.sky_radiance + view.band_count);
    return t;
}

TurbidRadiationTransportInput expand_turbid_radiation_owners(const TurbidDomainStorage::Resident& resident,
                                                             TurbidRadiationOwnerTransport owners) {
    const turbid::TurbidLeafAreaSampleSet& set = resident.accepted;
    const std::size_t n = set.samples.size();
    TurbidRadiationTransportInput in;
    in.positions.resize(3 * n);
    in.normals.resize(3 * n);
    in.medium_ids.resize(n);
    in.instance_ids.resize(n);
    in.active_medium_offsets.assign(n + 1, 0);
    in.active_medium_ids.resize(static_cast<std::size_t>(owners.expanded_active_count));
    in.active_instance_ids.resize(static_cast<std::size_t>(owners.expanded_active_count));
    const TurbidOwnerActiveLists lists{owners.owner_medium_ids.data(),        owners.owner_instance_ids.data(),
                                       owners.owner_active_offsets.data(),    owners.owner_active_medium_ids.data(),
                                       owners.owner_active_instance_ids.data(), owners.owner_expanded_offsets.data()};
    const TurbidSampleActiveLists out{in.positions.data(),     in.normals.data(),           in.medium_ids.data(),
                                      in.instance_ids.data(),  in.active_medium_offsets.data(),
                                      in.active_medium_ids.data(), in.active_instance_ids.data()};
    for (std::size_t j = 0; j < owners.owner_medium_ids.size(); ++j) {
        for (uint64_t k = set.owner_offsets[j]; k < set.owner_offsets[j + 1]; ++k) {
            const turbid::TurbidLeafAreaSample& s = set.samples[k];
            expand_turbid_radiation_sample(k, static_cast<uint32_t>(j), n, s.position.data(), s.normal.data(),
                                           set.owner_offsets.data(), lists, out);
        }
    }
    in.medium_reflectance = std::move(owners.medium_reflectance);
    in.medium_back_reflectance = std::move(owners.medium_back_reflectance);
    in.medium_transmittance = std::move(owners.medium_transmittance);
    in.sky_diffuse_radiance = std::move(owners.sky_diffuse_radiance);
    return in;
}

TurbidRadiationTransportInput prepare_turbid_radiation_transport(const TurbidDomainStorage::Resident& resident,
                                                                 const OwnedTurbidRadiationRequest& request,
                                                                 uint64_t medium_count) {
    return expand_turbid_radiation_owners(resident, prepare_turbid_radiation_owners(resident, request, medium_count));
}

}  // namespace tarn::backend
