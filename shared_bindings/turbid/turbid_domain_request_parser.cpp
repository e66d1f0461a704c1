/*
 * Builds owned native requests from a description dictionary and a sampling dictionary. Arrays are
 * converted and kept by reference in the owned request, component and overlap lists are copied
 * into its vectors, and the native request then receives spans over both. That fixes the order: a
 * vector must be completely filled before its span is taken. The full request parser reads the
 * sampling configuration first, uses it to parse the description, and finally settles the domain
 * key.
 */
#include "shared_bindings/turbid/turbid_domain_request_parser.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <limits>
#include <stdexcept>

#include "common/turbid/turbid_domain_key.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/turbid/turbid_dict_reading.h"

namespace tarn::bindings {

using namespace turbid_dict;

namespace {

using turbid::TurbidDomainComponent;
using turbid::TurbidSpan;

// The length counts rows, not scalars: a [4, 3] vertex array gives a span of length 4 over 12
// floats. The span borrows the array's memory, so the caller must keep a reference to the array
// for as long as the span is used.
template <class T>
TurbidSpan<T> span_of_array(const py::array_t<T, py::array::c_style | py::array::forcecast>& a, py::ssize_t rows) {
    return {a.data(), static_cast<uint64_t>(rows)};
}

// Reads one component. Identifiers, leaf sizes, density and the distribution name are required and
// raise KeyError when absent; the other fields keep the defaults of the native struct when their
// key is missing.
TurbidDomainComponent parse_component(const py::dict& d) {
    TurbidDomainComponent c;
    c.instance_id = read<uint64_t>(d, "instance_id");
    c.model_id = read<uint64_t>(d, "model_id");
    c.medium_id = read<uint64_t>(d, "medium_id");
    c.geometry_id = read<uint64_t>(d, "geometry_id");
    // read_exactly returns false only for a wrong length, and leaves the target untouched then.
    // Testing for the key first keeps an absent transform from raising KeyError.
    if (d.contains("object_to_world") && !read_exactly(d, "object_to_world", c.object_to_world)) {
        throw py::value_error("object_to_world must contain 12 values");
    }
    read_optional_float3(d, "bounds_min", c.bounds_min);
    read_optional_float3(d, "bounds_max", c.bounds_max);
    c.leaf_area_density = read<float>(d, "leaf_area_density");
    c.leaf_length = read<float>(d, "leaf_length");
    c.leaf_width = read<float>(d, "leaf_width");
    read_optional(d, "sidedness", c.sidedness);
    const auto distribution = read<std::string>(d, "leaf_angle_distribution");
    // The lookup writes the distribution through its second argument and reports an unknown name
    // by returning false.
    if (!turbid::find_turbid_leaf_angle_distribution(distribution, c.leaf_angle_distribution)) {
        throw py::value_error("unknown de Wit leaf-angle distribution: " + distribution);
    }
    read_optional(d, "closed_orientation", c.closed_orientation);
    if (d.contains("property_ids") && !read_exactly(d, "property_ids", c.property_ids)) {
        throw py::value_error("property_ids must contain four stable identifiers");
    }
    return c;
}

// The optional offset tables, in request order, with the length they index by.
struct OffsetTableKey {
    const char* key;
    // Used only in the error text. The parser checks the type and rank of a table, not that its
    // length matches this.
    const char* length;
};
// The order must match offset_spans in the description parser, because both are indexed by the
// same counter, as are the slots of offset_tables. Reordering one alone would put a table into the
// wrong span.
constexpr OffsetTableKey kOffsetTables[5] = {
    {"component_vertex_offsets", "owners+1"}, {"component_triangle_offsets", "owners+1"},
    {"component_part_offsets", "owners+1"},   {"part_vertex_offsets", "parts+1"},
    {"part_triangle_offsets", "parts+1"},
};

}  // namespace

void read_optional_float3(const py::dict& d, const char* key, std::array<float, 3>& values) {
    if (d.contains(key) && !read_exactly(d, key, values)) {
        throw py::value_error(std::string(key) + " must contain 3 values");
    }
}

std::unique_ptr<OwnedTurbidSamplingRequest> parse_turbid_domain_description(const py::dict& d,
                                                                            const std::string& quality, uint64_t seed,
                                                                            uint32_t sample_budget,
                                                                            uint64_t candidate_limit) {
    // Tested together up front so that a missing one gives this message instead of a bare KeyError
    // from the first read.
    if (!d.contains("components") || !d.contains("vertices") || !d.contains("triangles")) {
        throw py::value_error("Turbid sampling diagnostic requires components, vertices, and triangles");
    }
    // Allocated on the heap at once and filled in place, since the request holds spans into its
    // own siblings and the type cannot be moved.
    auto owned = std::make_unique<OwnedTurbidSamplingRequest>();
    turbid::TurbidSamplingDebugRequest& request = owned->request;

    const auto vertices = converted<F32ArrayC>(d, "vertices");
    const auto triangles = converted<U32ArrayC>(d, "triangles");
    // The null test comes first: a failed conversion yields a null handle, which has no shape to
    // inspect.
    if (!vertices || !has_shape_n_by(vertices, 3)) throw py::value_error("vertices must have float32 shape [n, 3]");
    if (!triangles || !has_shape_n_by(triangles, 3)) throw py::value_error("triangles must have uint32 shape [n, 3]");
    // The conversion may have made a new array that nothing else refers to. Storing it here keeps
    // the memory behind the spans alive after the local handles are gone.
    owned->vertices = vertices;
    owned->triangles = triangles;
    request.vertices = span_of_array(vertices, vertices.shape(0));
    request.triangles = span_of_array(triangles, triangles.shape(0));

    TurbidSpan<uint64_t>* const offset_spans[5] = {
        &request.component_vertex_offsets, &request.component_triangle_offsets, &request.component_part_offsets,
        &request.part_vertex_offsets, &request.part_triangle_offsets};
    for (std::size_t t = 0; t < 5; ++t) {
        const OffsetTableKey& table = kOffsetTables[t];
        // An absent table leaves its span at the default and its stored object null.
        if (!d.contains(table.key)) continue;
        const auto offsets = converted<U64ArrayC>(d, table.key);
        if (!offsets || offsets.ndim() != 1) {
            throw py::value_error(std::string(table.key) + " must have uint64 shape [" + table.length + "]");
        }
        owned->offset_tables[t] = offsets;
        *offset_spans[t] = span_of_array(offsets, offsets.shape(0));
    }

    const py::sequence components = read_sequence(d, "components");
    owned->components.reserve(components.size());
    for (std::size_t i = 0; i < components.size(); ++i) {
        owned->components.push_back(parse_component(as_object<py::dict>(components[i], "a dict", "components")));
    }

    if (d.contains("overlap_offsets")) {
        owned->overlap_offsets = read<std::vector<uint64_t>>(d, "overlap_offsets");
    } else {
        // Without overlaps every component gets an empty range, which takes one more offset than
        // there are components: three components give {0, 0, 0, 0}.
        owned->overlap_offsets.assign(owned->components.size() + 1, 0);
    }
    read_optional(d, "overlap_medium_ids", owned->overlap_medium_ids);

    turbid::TurbidDomainDescription& description = request.description;
    read_optional(d, "contract_revision", description.contract_revision);
    read_optional(d, "domain_key", request.domain_key);
    read_optional(d, "domain_revision", description.domain_revision);
    read_optional(d, "geometry_revision", description.geometry_revision);
    read_optional(d, "transport_revision", description.transport_revision);
    read_optional(d, "property_revision", description.property_revision);
    read_optional(d, "illumination_revision", description.illumination_revision);
    read_optional(d, "microclimate_revision", description.microclimate_revision);
    // Taken only now that the three vectors are final; another push_back could reallocate them and
    // leave the spans dangling.
    description.components = turbid::span_of(owned->components);
    description.overlap_offsets = turbid::span_of(owned->overlap_offsets);
    description.overlap_medium_ids = turbid::span_of(owned->overlap_medium_ids);
    description.discrete_medium = false;
    read_optional(d, "sampling_revision", request.sampling_revision);

    request.sampling =
        turbid::default_turbid_sampling_config(turbid::turbid_sampling_quality(quality), sample_budget, seed);
    // Checked before the narrowing cast below, which would otherwise wrap: 4294967296 would
    // silently become 0.
    if (candidate_limit > std::numeric_limits<uint32_t>::max()) {
        throw std::overflow_error("Turbid candidate limit exceeds uint32 candidate indexing");
    }
    request.candidate_limit = static_cast<uint32_t>(candidate_limit);
    return owned;
}

// Starts from the defaults of the named quality, then overwrites the orientation bins and the leaf
// cell limit with the caller's values. Validation comes last so that it sees the final
// combination.
turbid::TurbidSamplingConfig parse_turbid_sampling_config(const py::dict& sampling) {
    const auto quality_name = read<std::string>(sampling, "quality");
    const auto sample_budget = read<uint32_t>(sampling, "sample_budget");
    const auto seed = read<uint64_t>(sampling, "seed");
    turbid::TurbidSamplingConfig config =
        turbid::default_turbid_sampling_config(turbid::turbid_sampling_quality(quality_name), sample_budget, seed);
    config.orientation_theta_bins = read<uint32_t>(sampling, "orientation_theta_bins");
    config.orientation_phi_bins = read<uint32_t>(sampling, "orientation_phi_bins");
    config.max_samples_per_leaf_cell = read<uint32_t>(sampling, "max_samples_per_leaf_cell");
    config.validate();
    return config;
}

std::unique_ptr<OwnedTurbidSamplingRequest> parse_turbid_domain_request(const py::dict& description,
                                                                        const py::dict& sampling) {
    const turbid::TurbidSamplingConfig config = parse_turbid_sampling_config(sampling);
    const auto quality = read<std::string>(sampling, "quality");
    // Widening before the multiplication keeps the product from wrapping in 32 bits. A budget of
    // 4194303 gives a limit of 4294966272, which fits; 4194304 gives 4294967296, which the
    // description parser refuses with OverflowError.
    auto owned = parse_turbid_domain_description(description, quality, config.seed, config.sample_budget,
                                                 uint64_t{config.sample_budget} * 1024);
    // The description parser filled in only the quality's defaults, so the caller's bins and leaf
    // cell limit would be lost without this assignment.
    owned->request.sampling = config;
    // Zero stands for no key, so a description that explicitly gives 0 also gets a derived one.
    // The flag lets the batch parser compare derived keys with each other.
    if (owned->request.domain_key == 0) {
        owned->request.domain_key = turbid::derive_turbid_domain_key(owned->request.description.components);
        owned->derived_domain_key = true;
    }
    return owned;
}

}  // namespace tarn::bindings
