// Test-only entry points to the shared turbid parsers and packers: each parses
// with the shared code and reports what the native records hold, read back
// through their spans.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/turbid/turbid_domain_request_parser.h"
#include "shared_bindings/turbid/turbid_leaf_area_sample_packing.h"
#include "shared_bindings/turbid/turbid_sampling_debug_packing.h"
#include "shared_bindings/turbid/turbid_scene_relations_parser.h"
#include "shared_bindings/turbid/turbid_state_token_dict.h"
#include "turbid_process_requests.h"

namespace {

namespace py = pybind11;
using namespace tarn;
using bindings::to_numpy;

// The span's count is in records rather than scalars, so width gives the scalars per record: a
// span of 4 vertices read with width 3 yields 4 * 3 = 12 floats. The values are copied, so the
// returned vector stays valid after the storage behind the span is released.
template <class T>
std::vector<T> values_of(const turbid::TurbidSpan<T>& span, uint64_t width = 1) {
    // A span without data becomes an empty vector whatever its count says, which keeps the pointer
    // arithmetic off a null pointer.
    return span.data == nullptr ? std::vector<T>{} : std::vector<T>(span.data, span.data + span.count * width);
}

// Takes the config alone, so the same keys serve both a config parsed by itself and the one nested
// in a full request.
py::dict sampling_dict(const turbid::TurbidSamplingConfig& c) {
    py::dict d;
    d["quality"] = c.quality;
    d["sample_budget"] = c.sample_budget;
    d["seed"] = c.seed;
    d["orientation_theta_bins"] = c.orientation_theta_bins;
    d["orientation_phi_bins"] = c.orientation_phi_bins;
    d["max_samples_per_leaf_cell"] = c.max_samples_per_leaf_cell;
    return d;
}

py::dict component_dict(const turbid::TurbidDomainComponent& c) {
    py::dict d;
    d["instance_id"] = c.instance_id;
    d["model_id"] = c.model_id;
    d["medium_id"] = c.medium_id;
    d["object_to_world"] = c.object_to_world;
    d["bounds_min"] = c.bounds_min;
    d["bounds_max"] = c.bounds_max;
    d["leaf_area_density"] = c.leaf_area_density;
    d["leaf_length"] = c.leaf_length;
    d["leaf_width"] = c.leaf_width;
    d["sidedness"] = c.sidedness;
    d["leaf_angle_distribution"] = c.leaf_angle_distribution;
    d["boundary_geometry_kind"] = c.boundary_geometry_kind;
    d["geometry_id"] = c.geometry_id;
    d["closed_orientation"] = c.closed_orientation;
    d["parent_medium_id"] = c.parent_medium_id;
    d["linked_medium_id"] = c.linked_medium_id;
    d["property_ids"] = c.property_ids;
    return d;
}

// Reads the request through its spans, so the object that owns the storage must stay alive until
// this returns. The dictionary itself holds copies, and nothing in it depends on the request
// afterwards.
py::dict request_dict(const turbid::TurbidSamplingDebugRequest& r) {
    const turbid::TurbidDomainDescription& desc = r.description;
    py::dict d;
    d["domain_key"] = r.domain_key;
    d["contract_revision"] = desc.contract_revision;
    d["revisions"] = desc.revisions();
    py::list components;
    // Components are appended in description order, so a list position can be matched with the
    // entries of the per-component offset arrays further down.
    for (const turbid::TurbidDomainComponent& c : desc.components) components.append(component_dict(c));
    d["components"] = components;
    d["overlap_offsets"] = values_of(desc.overlap_offsets);
    d["overlap_medium_ids"] = values_of(desc.overlap_medium_ids);
    d["sampling"] = sampling_dict(r.sampling);
    d["sampling_revision"] = r.sampling_revision;
    // The width given to values_of has to match the second dimension of the shape: 8 vertices give
    // 24 floats and the shape (8, 3). Without data the vector is empty, so the rows only agree
    // when the count is 0 too.
    d["vertices"] = to_numpy(values_of(r.vertices, 3), {static_cast<py::ssize_t>(r.vertices.count), 3});
    // The address goes out as a plain integer. Compared with the address of an input array's
    // buffer, it tells whether the span points into that buffer or into a copy. It keeps nothing
    // alive, so it is a value to compare and not one to read through later.
    d["vertices_address"] = reinterpret_cast<uintptr_t>(r.vertices.data);
    d["triangles"] = to_numpy(values_of(r.triangles, 3), {static_cast<py::ssize_t>(r.triangles.count), 3});
    d["component_vertex_offsets"] = values_of(r.component_vertex_offsets);
    d["component_triangle_offsets"] = values_of(r.component_triangle_offsets);
    d["component_part_offsets"] = values_of(r.component_part_offsets);
    d["part_vertex_offsets"] = values_of(r.part_vertex_offsets);
    d["part_triangle_offsets"] = values_of(r.part_triangle_offsets);
    d["candidate_limit"] = r.candidate_limit;
    return d;
}

// Distinct values in every field, so a field read or written in place of
// another shows.
turbid::TurbidStateToken token_fixture(uint8_t stage) {
    // The numbers 101 to 113 follow the order of assignment, so a wrong value in a test names the
    // field it came from: 108 found under another key is the geometry revision. The stage breaks
    // the series because the caller chooses it; the default of 2 still differs from the others.
    turbid::TurbidStateToken t;
    t.state_id = 101;
    t.domain_id = 102;
    // The cast makes no range check, so a stage number without a named enumerator also reaches the
    // packer.
    t.stage = static_cast<turbid::TurbidWorkflowStage>(stage);
    t.workflow_revision = 104;
    t.domain_revision = 105;
    t.transport_revision = 106;
    t.state_revision = 107;
    t.geometry_revision = 108;
    t.property_revision = 109;
    t.illumination_revision = 110;
    t.microclimate_revision = 111;
    t.sampling_revision = 112;
    t.scientific_fingerprint = 113;
    return t;
}

// Converts whatever the key holds to a C-ordered array of T and flattens it. The C order matters
// to callers: an (n, 3) array comes out row by row, which is what the 3 * i + k indexing in
// sample_set_from expects. Because of forcecast, numpy may also make lossy conversions, such as
// float to integer.
template <class T>
std::vector<T> column(const py::dict& d, const char* key) {
    return bindings::flat_values(py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(d[key]));
}

// A sample set from a dictionary with the keys the packer writes.
turbid::TurbidLeafAreaSampleSet sample_set_from(const py::dict& d) {
    turbid::TurbidLeafAreaSampleSet set;
    // The revisions are scalars and go through pybind11's cast, which throws on a negative number
    // or a value of the wrong type instead of converting it as the columns do.
    set.domain_revision = d["domain_revision"].cast<uint64_t>();
    set.geometry_revision = d["geometry_revision"].cast<uint64_t>();
    set.sampling_revision = d["sampling_revision"].cast<uint64_t>();
    // The length of this column alone sets the number of samples. With n ids, position and normal
    // need 3n values, property_ids needs 4n, and the other per-sample columns need n, since the
    // loop indexes all of them by the same i.
    const auto ids = column<uint64_t>(d, "sample_id");
    const auto position = column<float>(d, "position");
    const auto normal = column<float>(d, "normal");
    const auto weight = column<float>(d, "weight");
    const auto instance = column<uint64_t>(d, "instance_id");
    const auto model = column<uint64_t>(d, "model_id");
    const auto medium = column<uint64_t>(d, "medium_id");
    const auto properties = column<uint64_t>(d, "property_ids");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        turbid::TurbidLeafAreaSample s;
        s.sample_id = ids[i];
        for (int k = 0; k < 3; ++k) {
            // Vectors are stored row after row: for sample i = 2 the components are read from
            // indices 6, 7 and 8.
            s.position[k] = position[3 * i + k];
            s.normal[k] = normal[3 * i + k];
        }
        s.weight = weight[i];
        s.instance_id = instance[i];
        s.model_id = model[i];
        s.medium_id = medium[i];
        // Four property ids per sample, so sample i = 2 takes indices 8 to 11.
        for (int k = 0; k < 4; ++k) s.property_ids[k] = properties[4 * i + k];
        set.samples.push_back(s);
    }
    // These two columns belong to the set and not to single samples. They are taken whole, and
    // their lengths are independent of the sample count.
    set.owner_offsets = column<uint64_t>(d, "owner_offsets");
    set.candidates_tested = column<uint32_t>(d, "candidates_tested");
    return set;
}

// Every field of parsed relations, records as lists in field order.
py::dict relations_dict(const backend::TurbidSceneRelations& r) {
    py::dict d;
    d["contract_revision"] = r.contract_revision;
    d["relation_revision"] = r.relation_revision;
    py::list owners, parts, overlaps;
    // Tuples carry no field names, so the order here is what callers index by; a new field belongs
    // at the end, or the existing positions shift.
    for (const auto& o : r.owners) owners.append(py::make_tuple(o.owner_id, o.instance_id, o.model_id, o.medium_id, o.domain_key));
    for (const auto& p : r.parts) {
        py::dict part;
        // Identifiers are grouped in one tuple and the offset and count pairs in another under
        // "ranges", while the geometric fields keep their own keys.
        part["ids"] = py::make_tuple(p.part_id, p.owner_id, p.medium_id, p.alias_medium_id, p.domain_key,
                                     p.backend_instance_id);
        part["shift"] = p.shift;
        part["bounds_min"] = p.bounds_min;
        part["bounds_max"] = p.bounds_max;
        part["volume"] = p.volume;
        part["ranges"] = py::make_tuple(p.vertex_offset, p.vertex_count, p.triangle_offset, p.triangle_count);
        parts.append(part);
    }
    for (const auto& o : r.overlaps) overlaps.append(py::make_tuple(o.first_medium_id, o.second_medium_id));
    d["owners"] = owners;
    d["parts"] = parts;
    d["overlaps"] = overlaps;
    d["vertices"] = r.vertices;
    d["triangles"] = r.triangles;
    d["content_hash"] = r.content_hash;
    return d;
}

}  // namespace

// The name given to the macro must equal the file name of the extension module, otherwise Python
// does not find its init function on import.
PYBIND11_MODULE(_turbid_test_module, m) {
    m.def(
        "parse_domain_description",
        [](const py::dict& description, const std::string& quality, uint64_t seed, uint32_t sample_budget,
           uint64_t candidate_limit, bool validate) {
            // The parsed object is held in a local because request_dict reads spans out of its
            // request; it has to outlive both the validation and the copying.
            const auto owned =
                bindings::parse_turbid_domain_description(description, quality, seed, sample_budget, candidate_limit);
            // With validate off, the caller gets the records exactly as parsed, including ones
            // validate() would reject. With it on, a rejected description raises before any
            // dictionary is built.
            if (validate) owned->request.description.validate();
            return request_dict(owned->request);
        },
        py::arg("description"), py::arg("quality") = "standard", py::arg("seed") = 0, py::arg("sample_budget") = 0,
        py::arg("candidate_limit") = 0, py::arg("validate") = true);
    m.def(
        "parse_domain_request",
        [](const py::dict& description, const py::dict& sampling) {
            // The temporary returned by the parser lives until the end of the full expression, so
            // request_dict has finished copying before the storage is released.
            return request_dict(bindings::parse_turbid_domain_request(description, sampling)->request);
        },
        py::arg("description"), py::arg("sampling"));
    m.def(
        "parse_sampling_config",
        [](const py::dict& sampling) { return sampling_dict(bindings::parse_turbid_sampling_config(sampling)); },
        py::arg("sampling"));
    m.def(
        "parse_state_token",
        [](const py::dict& token) {
            // A round trip from dictionary to native token and back. The backend and executor
            // labels are fixed here, so they do not reflect what the input dictionary said about
            // them.
            return bindings::pack_turbid_state_token(bindings::parse_turbid_state_token(token), "gpu", "gpu.state");
        },
        py::arg("token"));
    m.def(
        "state_token_fixture",
        [](uint8_t stage, const std::string& backend, const std::string& executor) {
            return bindings::pack_turbid_state_token(token_fixture(stage), backend.c_str(), executor.c_str());
        },
        py::arg("stage") = 2, py::arg("backend") = "gpu", py::arg("executor") = "gpu.state");
    // Compares against stage 2, the default stage of state_token_fixture, so a dictionary made
    // there with default arguments should parse to an equal token, whichever backend and executor
    // labels it was given.
    m.def(
        "equals_state_token_fixture",
        [](const py::dict& token) { return bindings::parse_turbid_state_token(token) == token_fixture(2); },
        py::arg("token"));
    m.def(
        "pack_sampling_debug_result",
        [](const py::dict& samples, uint8_t backend_code, const std::string& executor, bool native) {
            backend::TurbidSamplingDebugResult result;
            // The debug result extends the sample set. Assigning through a reference to the base
            // fills only that part and leaves the identity to the next statement.
            static_cast<turbid::TurbidLeafAreaSampleSet&>(result) = sample_set_from(samples);
            // Brace order is backend, executor, native. The backend code is cast without a range
            // check, so a test can pass any 8-bit value.
            result.identity = {static_cast<backend::ExecutionBackend>(backend_code), executor, native};
            return bindings::pack_turbid_sampling_debug_result(result);
        },
        py::arg("samples"), py::arg("backend"), py::arg("executor"), py::arg("native"));
    m.def(
        "parse_scene_relations",
        [](const py::dict& relations) { return relations_dict(bindings::parse_turbid_scene_relations(relations)); },
        py::arg("relations"));
    m.def(
        "pack_leaf_area_samples",
        [](const py::dict& samples) { return bindings::pack_turbid_leaf_area_samples(sample_set_from(samples)); },
        py::arg("samples"));
    // The process request functions are registered on the same module object, so Python sees them
    // beside the ones above.
    bind_turbid_process_requests(m);
}
