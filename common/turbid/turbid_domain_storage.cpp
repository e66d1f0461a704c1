/*
 * Keeps each resident's request pointing at the arrays that the same resident owns, and finds
 * residents by domain identifier. Copying or taking over a request follows one order: first the
 * arrays, then the request with its foreign spans, and last refresh_views, which overwrites those
 * spans.
 */
#include "common/turbid/turbid_domain_storage.h"

#include <stdexcept>
#include <utility>

namespace tarn::backend {

using turbid::span_of;

// Must run after any change that can reallocate or resize a vector, since the spans hold raw
// pointers and counts.
void TurbidDomainStorage::Resident::refresh_views() noexcept {
    turbid::TurbidDomainDescription& description = request.description;
    description.components = span_of(components);
    description.overlap_offsets = span_of(overlap_offsets);
    description.overlap_medium_ids = span_of(overlap_medium_ids);
    // Counts are in vertices and triangles, not elements: 12 floats make 4 vertices.
    request.vertices = {vertices.data(), vertices.size() / 3};
    request.triangles = {triangles.data(), triangles.size() / 3};
    request.component_vertex_offsets = span_of(component_vertex_offsets);
    request.component_triangle_offsets = span_of(component_triangle_offsets);
    request.component_part_offsets = span_of(component_part_offsets);
    request.part_vertex_offsets = span_of(part_vertex_offsets);
    request.part_triangle_offsets = span_of(part_triangle_offsets);
}

namespace {

template <class T>
std::vector<T> copy_of(const turbid::TurbidSpan<T>& span, uint64_t width = 1) {
    // `width` is the number of elements per counted item, so 4 vertices of width 3 copy 12 floats.
    // An empty span is answered without touching its pointer.
    return span.count == 0 ? std::vector<T>{} : std::vector<T>(span.data, span.data + span.count * width);
}

}  // namespace

TurbidDomainStorage::Resident TurbidDomainStorage::Resident::copy_of_request(
    const turbid::TurbidSamplingDebugRequest& request) {
    Resident r;
    r.components = copy_of(request.description.components);
    r.overlap_offsets = copy_of(request.description.overlap_offsets);
    r.overlap_medium_ids = copy_of(request.description.overlap_medium_ids);
    r.vertices = copy_of(request.vertices, 3);
    r.triangles = copy_of(request.triangles, 3);
    r.component_vertex_offsets = copy_of(request.component_vertex_offsets);
    r.component_triangle_offsets = copy_of(request.component_triangle_offsets);
    r.component_part_offsets = copy_of(request.component_part_offsets);
    r.part_vertex_offsets = copy_of(request.part_vertex_offsets);
    r.part_triangle_offsets = copy_of(request.part_triangle_offsets);
    // Brings the scalar fields along with spans into the caller's memory; the refresh after it
    // must not be moved ahead.
    r.request = request;
    r.refresh_views();
    return r;
}

// The domain identifier and description hash stay too, but the domain key comes with the request.
// The record must therefore carry the key under which this resident is stored.
void TurbidDomainStorage::Resident::take_request(Resident&& record) noexcept {
    components = std::move(record.components);
    overlap_offsets = std::move(record.overlap_offsets);
    overlap_medium_ids = std::move(record.overlap_medium_ids);
    vertices = std::move(record.vertices);
    triangles = std::move(record.triangles);
    component_vertex_offsets = std::move(record.component_vertex_offsets);
    component_triangle_offsets = std::move(record.component_triangle_offsets);
    component_part_offsets = std::move(record.component_part_offsets);
    part_vertex_offsets = std::move(record.part_vertex_offsets);
    part_triangle_offsets = std::move(record.part_triangle_offsets);
    request = record.request;
    refresh_views();
    // Without this the record would still view arrays that this resident now owns.
    record.refresh_views();
}

const TurbidDomainStorage::Resident& TurbidDomainStorage::resident(uint64_t domain_id) const {
    // Two steps: the identifier gives the domain key, and the key gives the resident.
    const auto key = domain_index.find(domain_id);
    if (key == domain_index.end()) {
        throw std::invalid_argument(
            "Stale TurbidDomain handle belongs to another scene/domain. No fallback was performed.");
    }
    return residents.at(key->second);  // the index never names a key the map lacks
}

TurbidDomainStorage::Resident& TurbidDomainStorage::resident(uint64_t domain_id) {
    // Casting const away is valid because this overload runs on a non-const store.
    return const_cast<Resident&>(static_cast<const TurbidDomainStorage&>(*this).resident(domain_id));
}

}  // namespace tarn::backend
