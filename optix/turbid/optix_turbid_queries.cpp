// Reading resident turbid data on the OptiX scene: device views, field
// lookups and sources, and the diagnostics downloads.
#include <limits>
#include <stdexcept>

#include "common/turbid/turbid_field_device_records.h"
#include "common/turbid/turbid_state_plane_samples.h"
#include "optix/kernels/turbid/turbid_field_kernels.h"
#include "optix/scene/scene_manager.h"
#include "optix/turbid/optix_turbid_buffers.h"

namespace tarn::optix {
namespace {

using backend::TurbidFieldResidentBuffers;

// The cast is unchecked, so the scene's field table must hold only OptiX field bundles. Null goes
// in and comes out as null, which lets callers chain this onto turbid_field_buffers and test one
// pointer.
const OptixTurbidFieldBuffers* field_mirror(const backend::TurbidFieldBufferEntry* entry) {
    return entry != nullptr ? static_cast<const OptixTurbidFieldBuffers*>(entry->buffers.get()) : nullptr;
}

// The result is a device address in a typed pointer: it may be handed to kernels but not
// dereferenced on the host. A slot without a buffer gives null.
template <class T>
const T* at(const OptixTurbidFieldBuffers& f, int slot) {
    return reinterpret_cast<const T*>(f.address(slot));
}

// An empty range returns before the copy, so a null address with zero bytes never reaches CUDA.
// `step` goes to the check to tell which download failed.
void download(void* host, uint64_t device, uint64_t bytes, const char* step) {
    if (bytes == 0) return;
    check_cuda(cuda::copy_to_host(host, reinterpret_cast<const void*>(device), bytes), step);
}

}  // namespace

// An entry whose bundle is null counts as absent, so a non-null result has buffers. The pointer
// refers into the scene's own table and must not be kept once that entry can be replaced or
// erased.
const backend::TurbidFieldBufferEntry* SceneManager::turbid_field_buffers(uint64_t field_id) const noexcept {
    const auto found = turbid_.field_buffers.find(field_id);
    return found != turbid_.field_buffers.end() && found->second.buffers != nullptr ? &found->second : nullptr;
}

// Addresses come from the device mirror, but the counts come from the accepted host records, so
// the two have to describe the same domain. Both arrays must exist: a bundle with only its samples
// allocated is refused as well.
TurbidDomainDeviceView SceneManager::turbid_domain_device_view(uint64_t domain_id) const {
    const backend::TurbidDomainStorage::Resident& resident = turbid_.domains.resident(domain_id);
    const auto found = turbid_.domain_buffers.find(domain_id);
    const auto* buffers =
        found != turbid_.domain_buffers.end() ? static_cast<const OptixTurbidDomainBuffers*>(found->second.get()) : nullptr;
    if (buffers == nullptr || buffers->samples.data() == nullptr || buffers->owner_offsets.data() == nullptr) {
        throw std::runtime_error("Resident OptiX TurbidDomain has no device buffers. No fallback was performed.");
    }
    return {reinterpret_cast<uint64_t>(buffers->samples.data()), reinterpret_cast<uint64_t>(buffers->owner_offsets.data()),
            static_cast<uint32_t>(resident.accepted.samples.size()), static_cast<uint32_t>(resident.accepted.owners.size())};
}

// The token is resolved against the domains first, and the buffers are then looked up by the
// resolved state's id. Only the bundle is checked here, not its single arrays: an array it lacks,
// such as the spectra, shows as address 0 in the view, and users of the view must test for that.
TurbidStateDeviceView SceneManager::turbid_state_device_view(const turbid::TurbidStateToken& token) const {
    const backend::OwnedTurbidState& state = turbid_.states.resolve(token, turbid_.domains);
    const auto found = turbid_.state_buffers.find(state.token.state_id);
    if (found == turbid_.state_buffers.end() || found->second.buffers == nullptr) {
        throw std::runtime_error("Resident TurbidState has no device buffers. No fallback was performed.");
    }
    const auto& b = static_cast<const OptixTurbidStateBuffers&>(*found->second.buffers);
    return {b.address(OptixTurbidStateBuffers::kPlanes), b.address(OptixTurbidStateBuffers::kFlags),
            b.address(OptixTurbidStateBuffers::kSunlitSpectra), b.address(OptixTurbidStateBuffers::kShadedSpectra),
            b.spectral_band_count()};
}

// Looks up the points one at a time, row i of the result belonging to point i. `positions` and
// `normals` must each hold 3 * count floats, packed as triples.
backend::TurbidFieldLookupResult SceneManager::lookup_turbid_field(const backend::TurbidFieldToken& token,
                                                                   const float* positions, const float* normals,
                                                                   uint64_t count, backend::TurbidFieldSourceKind kind,
                                                                   const backend::TurbidFieldOwnerSelectors& selectors) {
    backend::TurbidFieldLookupResult result = backend::turbid_field_lookup_rows(count);
    // An empty request returns before the token is resolved, so it gives empty rows even where the
    // token would be refused.
    if (count == 0) return result;
    const backend::OwnedTurbidField& field = turbid_.fields.resolve(token, turbid_.domains, turbid_.states);
    const OptixTurbidFieldBuffers* mirror = field_mirror(turbid_field_buffers(field.field_id));
    if (mirror == nullptr) {
        throw std::runtime_error("Resident OptiX TurbidField has no device buffers. No fallback was performed.");
    }
    const cuda::ScopedDevice guard = device_guard();
    for (uint64_t i = 0; i < count; ++i) {
        // The owner is chosen on the host for each point, since the selectors may differ from row
        // to row. Point 2 reads floats 6 to 8 of both arrays.
        const uint64_t owner = backend::choose_turbid_field_owner(turbid_, field, selectors, i, positions + 3 * i);
        const backend::TurbidFieldDeviceLookup found = backend::lookup_turbid_field_optix(
            at<backend::TurbidFieldDeviceCell>(*mirror, TurbidFieldResidentBuffers::kCells),
            at<backend::TurbidFieldDeviceBounds>(*mirror, TurbidFieldResidentBuffers::kOwnerBounds),
            at<backend::TurbidFieldDeviceBin>(*mirror, TurbidFieldResidentBuffers::kBins),
            static_cast<uint32_t>(field.owner_keys.size()), static_cast<uint32_t>(field.cells.size()),
            static_cast<uint32_t>(owner), positions + 3 * i, normals + 3 * i, static_cast<uint32_t>(kind));
        result.values[i] = found.value;
        result.matched_depth[i] = found.matched_depth;
        result.fallback_depth[i] = found.fallback_depth;
        // Counted per finished lookup: if the fourth point throws, the first three stay counted.
        ++turbid_.field_counters.device_lookup_count;
    }
    return result;
}

// Sums weight times mean source over the bins of one cell per owner, the first of its cell range,
// and reads no other cell. The bins are fetched from the device, so the sum shows what the kernels
// left there rather than a host copy.
double SceneManager::turbid_field_integrated_source(const backend::TurbidFieldToken& token) const {
    const backend::OwnedTurbidField& field = turbid_.fields.resolve(token, turbid_.domains, turbid_.states);
    const OptixTurbidFieldBuffers* mirror = field_mirror(turbid_field_buffers(field.field_id));
    if (mirror == nullptr) {
        throw std::runtime_error("Resident OptiX TurbidField has no device buffers. No fallback was performed.");
    }
    const cuda::ScopedDevice guard = device_guard();
    double sum = 0.0;
    backend::TurbidFieldDeviceBin bins[backend::kTurbidFieldBins];
    for (uint64_t o = 0; o < field.owner_keys.size(); ++o) {
        const uint64_t root = field.owner_cell_offsets.at(o);
        // sizeof(bins) covers all the bins of one cell, so it is both the stride between cells and
        // the size of the copy. With cell offsets 0, 5, 9, owner 1 is read at 5 * sizeof(bins).
        download(bins, mirror->address(TurbidFieldResidentBuffers::kBins) + root * sizeof(bins), sizeof(bins),
                 "Turbid field integrated-source diagnostic download");
        for (const backend::TurbidFieldDeviceBin& bin : bins) {
            sum += static_cast<double>(bin.weight) * static_cast<double>(bin.source_mean);
        }
    }
    return sum;
}

// Serves each value the shared reader asks for with its own four-byte download, so the cost grows
// with the number of values read and not with the size of the state.
backend::TurbidStateSampleValuesByField SceneManager::diagnostic_turbid_state_samples(
    const turbid::TurbidStateToken& token, const std::vector<uint64_t>& indices,
    const std::vector<backend::TurbidStateField>& fields) const {
    const backend::OwnedTurbidState& state = turbid_.states.resolve(token, turbid_.domains);
    const auto found = turbid_.state_buffers.find(state.token.state_id);
    const auto* buffers = found != turbid_.state_buffers.end()
                              ? static_cast<const OptixTurbidStateBuffers*>(found->second.buffers.get())
                              : nullptr;
    if (buffers == nullptr || buffers->planes() == nullptr) {
        throw std::runtime_error("Resident OptiX TurbidState has no device buffer. No fallback was performed.");
    }
    const cuda::ScopedDevice guard = device_guard();
    const uint64_t n = state.sample_ids.size();
    return backend::read_turbid_state_plane_samples(n, indices, fields, [&](uint64_t plane, uint64_t i) {
        float v = 0.0f;
        // The planes lie one after another, n floats each: with n = 1000, sample 7 of plane 2 is
        // float 2007. The host's sample count is the stride, so it must match the one the planes
        // were packed with.
        download(&v, reinterpret_cast<uint64_t>(buffers->planes() + plane * n + i), sizeof(float),
                 "requested Turbid state diagnostic download");
        return v;
    });
}

// Downloads the front and back source spectra of the whole field, one float per cell, bin and
// band.
TurbidFieldSpectraDiagnostics SceneManager::diagnostic_turbid_field_spectra(const backend::TurbidFieldToken& token) const {
    const backend::OwnedTurbidField& field = turbid_.fields.resolve(token, turbid_.domains, turbid_.states);
    const backend::TurbidFieldBufferEntry* entry = turbid_field_buffers(field.field_id);
    const OptixTurbidFieldBuffers* mirror = field_mirror(entry);
    // The mirror test has to come first: a non-null mirror implies a non-null entry, which the
    // band count test then reads. Refusing zero bands also keeps the division below valid.
    if (mirror == nullptr || mirror->address(TurbidFieldResidentBuffers::kSourceFront) == 0 ||
        mirror->address(TurbidFieldResidentBuffers::kSourceBack) == 0 || entry->band_count == 0) {
        throw std::runtime_error("Resident OptiX TurbidField has no spectral source buffers. No fallback was performed.");
    }
    const uint64_t rows = uint64_t{entry->cell_count} * backend::kTurbidFieldBins;
    // Tested by division because the product itself could wrap: passing means rows * band_count *
    // sizeof(float) fits in 64 bits.
    if (rows > std::numeric_limits<uint64_t>::max() / sizeof(float) / entry->band_count) {
        throw std::invalid_argument("OptiX Turbid spectral diagnostic size overflows size_t");
    }
    const cuda::ScopedDevice guard = device_guard();
    TurbidFieldSpectraDiagnostics out;
    out.front.resize(rows * entry->band_count);
    out.back.resize(out.front.size());
    const uint64_t bytes = out.front.size() * sizeof(float);
    download(out.front.data(), mirror->address(TurbidFieldResidentBuffers::kSourceFront), bytes,
             "OptiX Turbid front-source diagnostic download");
    download(out.back.data(), mirror->address(TurbidFieldResidentBuffers::kSourceBack), bytes,
             "OptiX Turbid back-source diagnostic download");
    return out;
}

}  // namespace tarn::optix
