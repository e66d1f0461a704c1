/*
 * Turns turbid field diagnostics into new Python dictionaries. One path flattens a single field's
 * cells into parallel arrays and adds its totals and device counts; the other lists the entries of
 * a field table. Both take the counters as a separate argument and write them through the same
 * helper, so the two reports use the same counter names.
 */
#include "shared_bindings/turbid/turbid_field_packing.h"

#include "shared_bindings/array_conversion.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;
using backend::TurbidFieldResidencyCounters;

// Writes into the caller's dictionary by key, so a caller that used one of these names earlier
// would have its value replaced.
void add_counters(py::dict& d, const TurbidFieldResidencyCounters& c) {
    d["allocation_count"] = py::int_(c.allocation_count);
    d["upload_count"] = py::int_(c.upload_count);
    d["free_count"] = py::int_(c.free_count);
    d["generation_count"] = py::int_(c.generation_count);
    d["commit_count"] = py::int_(c.commit_count);
    d["device_assembly_count"] = py::int_(c.device_assembly_count);
    d["device_lookup_count"] = py::int_(c.device_lookup_count);
}

// Each component widens from single to double precision without rounding, so a stored 0.1f reads
// as 0.10000000149011612 in Python.
py::tuple triple(const std::array<float, 3>& v) {
    return py::make_tuple(py::float_(v[0]), py::float_(v[1]), py::float_(v[2]));
}

// The spectra of a source field; a plain field shows none.
py::array_t<float> spectra(const backend::OwnedTurbidField& field, const std::vector<float>& values) {
    // A plain field yields an empty array instead of a missing key, so the dump has the same keys
    // for every kind of field.
    return to_numpy(field.spectral_source_kind != backend::kTurbidPlainField ? values : std::vector<float>{});
}

}  // namespace

py::dict pack_turbid_field_dump(const backend::OwnedTurbidField& f, const TurbidFieldResidencyCounters& counters,
                                uint64_t buffer_generation_id) {
    // Filled in one pass over the cells, so index i means the same cell in all four arrays. A
    // field without cells leaves them empty and reports a cell_count of 0.
    std::vector<uint64_t> sort_keys;
    std::vector<uint32_t> parents, depths, sample_counts;
    for (const backend::TurbidFieldCell& c : f.cells) {
        sort_keys.push_back(c.sort_key);
        parents.push_back(c.parent_index);
        depths.push_back(c.depth);
        sample_counts.push_back(c.sample_count);
    }
    const backend::TurbidFieldDeviceAssemblyCounts& device = f.device_assembly;
    py::dict d;
    d["cell_count"] = py::int_(f.cells.size());
    // The published values are the cells' sort keys as stored, in cell order; nothing is sorted or
    // recomputed here.
    d["morton_code"] = to_numpy(sort_keys);
    d["parent_index"] = to_numpy(parents);
    d["depth"] = to_numpy(depths);
    d["sample_count"] = to_numpy(sample_counts);
    d["owner_cell_offsets"] = to_numpy(f.owner_cell_offsets);
    d["max_leaf_samples"] = py::int_(f.max_leaf_samples);
    d["ancestor_fallback_count"] = py::int_(f.ancestor_fallback_count);
    d["integrated_source"] = py::float_(f.integrated_source);
    d["resident_bytes"] = py::int_(f.resident_bytes);
    d["minimum_resident_bytes"] = py::int_(f.minimum_resident_bytes);
    d["fallback_probe_position"] = triple(f.fallback_probe_position);
    d["fallback_probe_normal"] = triple(f.fallback_probe_normal);
    add_counters(d, counters);
    d["topology_source"] = py::str(f.topology_source);
    d["host_plan_cell_count"] = py::int_(device.host_plan_cell_count);
    d["device_key_generation_count"] = py::int_(device.device_key_generation_count);
    d["device_sort_count"] = py::int_(device.device_sort_count);
    d["device_split_count"] = py::int_(device.device_split_count);
    d["device_classify_invocation_count"] = py::int_(device.device_classify_invocation_count);
    d["device_scan_invocation_count"] = py::int_(device.device_scan_invocation_count);
    d["device_fill_invocation_count"] = py::int_(device.device_fill_invocation_count);
    // Counts the wavelengths whatever the field's kind, while the two spectra below come out empty
    // for a plain field. The count alone therefore does not tell how long they are.
    d["spectral_band_count"] = py::int_(f.spectral_wavelengths.size());
    d["spectral_source_front"] = spectra(f, f.spectral_source_front);
    d["spectral_source_back"] = spectra(f, f.spectral_source_back);
    // Uses the same test as spectra(), so a false value here goes with two empty spectra. The test
    // is on the kind, not on whether the vectors hold anything.
    d["spectral_source_resident"] = py::bool_(f.spectral_source_kind != backend::kTurbidPlainField);
    d["device_spectral_source_required"] = py::bool_(f.device_spectral_source_required);
    // Passed in by the caller and specific to this field's buffer, unlike generation_count, which
    // comes from the counters.
    d["buffer_generation_id"] = py::int_(buffer_generation_id);
    return d;
}

py::dict pack_turbid_field_residency(const std::vector<backend::TurbidFieldBufferDiagnostics>& entries,
                                     const TurbidFieldResidencyCounters& counters) {
    // Keeps the order of the entries. With no entries "fields" is an empty list and the counters
    // are still written.
    py::list fields;
    for (const backend::TurbidFieldBufferDiagnostics& e : entries) {
        py::dict entry;
        entry["field_id"] = py::int_(e.field_id);
        entry["domain_id"] = py::int_(e.domain_id);
        entry["field_revision"] = py::int_(e.field_revision);
        entry["buffer_generation_id"] = py::int_(e.buffer_generation_id);
        fields.append(entry);
    }
    py::dict d;
    d["fields"] = fields;
    add_counters(d, counters);
    return d;
}

}  // namespace tarn::bindings
