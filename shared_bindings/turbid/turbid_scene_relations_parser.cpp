/*
 * Builds the native scene relations from the host's dictionary in a fixed order: revisions,
 * owners, parts, then the overlap, vertex and triangle arrays. The first key that cannot be read
 * therefore decides which error the host sees. Owner and part dictionaries go through one shared
 * loop that takes the record's own reader as an argument, while the arrays are converted whole and
 * checked for shape before their values are taken. The relations as a whole are validated once, at
 * the end.
 */
#include "shared_bindings/turbid/turbid_scene_relations_parser.h"

#include <pybind11/numpy.h>

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/turbid/turbid_dict_reading.h"
#include "shared_bindings/turbid/turbid_domain_request_parser.h"

namespace tarn::bindings {

using namespace turbid_dict;

namespace {

backend::TurbidSceneOwnerRelation parse_owner(const py::dict& d) {
    backend::TurbidSceneOwnerRelation o;
    o.owner_id = read<uint64_t>(d, "owner_id");
    o.instance_id = read<uint64_t>(d, "instance_id");
    o.model_id = read<uint64_t>(d, "model_id");
    o.medium_id = read<uint64_t>(d, "medium_id");
    o.domain_key = read<uint64_t>(d, "domain_key");
    return o;
}

backend::TurbidScenePartRelation parse_part(const py::dict& d) {
    backend::TurbidScenePartRelation p;
    p.part_id = read<uint64_t>(d, "part_id");
    p.owner_id = read<uint64_t>(d, "owner_id");
    p.medium_id = read<uint64_t>(d, "medium_id");
    p.alias_medium_id = read<uint64_t>(d, "alias_medium_id");
    p.domain_key = read<uint64_t>(d, "domain_key");
    p.backend_instance_id = read<int32_t>(d, "backend_instance_id");
    read_optional_float3(d, "shift", p.shift);
    read_optional_float3(d, "bounds_min", p.bounds_min);
    read_optional_float3(d, "bounds_max", p.bounds_max);
    p.volume = read<double>(d, "volume");
    p.vertex_offset = read<uint64_t>(d, "vertex_offset");
    p.vertex_count = read<uint64_t>(d, "vertex_count");
    p.triangle_offset = read<uint64_t>(d, "triangle_offset");
    p.triangle_count = read<uint64_t>(d, "triangle_count");
    return p;
}

// Appends one record per item, in sequence order, so an index into `records` is also the item's
// position in the host's list. The key serves twice, to find the sequence and to name it in the
// error for an item that is not a dict. An empty sequence leaves `records` empty.
template <class Record, class Parse>
void parse_each(const py::dict& d, const char* key, std::vector<Record>& records, Parse parse) {
    const py::sequence items = read_sequence(d, key);
    records.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        records.push_back(parse(as_object<py::dict>(items[i], "a dict", key)));
    }
}

}  // namespace

backend::TurbidSceneRelations parse_turbid_scene_relations(const py::dict& d) {
    backend::TurbidSceneRelations r;
    r.contract_revision = read<uint32_t>(d, "contract_revision");
    r.relation_revision = read<uint64_t>(d, "relation_revision");
    parse_each(d, "owners", r.owners, parse_owner);
    parse_each(d, "parts", r.parts, parse_part);

    // All three conversions run before any check. A failed one gives a null array, which is why
    // each check below tests the array itself before asking for its shape.
    const auto overlaps = converted<U64ArrayC>(d, "overlaps");
    const auto vertices = converted<F32ArrayC>(d, "vertices");
    const auto triangles = converted<U32ArrayC>(d, "triangles");
    if (!overlaps || !has_shape_n_by(overlaps, 2)) throw py::value_error("Turbid global overlaps must have [n,2] shape");
    if (!vertices || !triangles || !has_shape_n_by(vertices, 3) || !has_shape_n_by(triangles, 3)) {
        throw py::value_error("Turbid scene relation geometry must have [n,3] shapes");
    }
    // Reading through a bare pointer relies on the row-major layout and on the two columns just
    // checked. Rows [[4, 7], [4, 9]] lie in memory as 4, 7, 4, 9, so i = 1 takes elements 2 and 3,
    // the pair {4, 9}.
    const uint64_t* pairs = overlaps.data();
    r.overlaps.reserve(static_cast<std::size_t>(overlaps.shape(0)));
    for (py::ssize_t i = 0; i < overlaps.shape(0); ++i) r.overlaps.push_back({pairs[2 * i], pairs[2 * i + 1]});
    r.vertices = flat_values(vertices);
    r.triangles = flat_values(triangles);
    // Runs only when every member is filled. If it throws, the local record is dropped and the
    // caller gets nothing partial.
    r.validate();
    return r;
}

}  // namespace tarn::bindings
