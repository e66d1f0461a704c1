/*
 * Flattens the NumPy parameter tables and their optional lookup tables into one list of native
 * materials, then checks and adjusts the temperatures in that list. Each table row becomes one
 * material tagged 1 for soil, 2 for vegetation or 3 for a trunk, and the tag decides what its
 * value slots mean. The temperature step runs on the finished list and recovers the row numbers
 * for its messages by counting tags, so it depends on rows having been appended in table order.
 * Values are copied out of the arrays, so the materials do not refer to Python memory.
 */
#include "optix/bindings/microwave_arguments.h"

#include <stdexcept>
#include <string>

#include "common/microwave/microwave_temperature_checks.h"

namespace py = pybind11;

namespace tarn::bindings {

const MicrowaveTableRules kPassiveMicrowaveTables{
    true, "mw_trunk_params must have 7 columns (radius, length, moisture, temperature, ax_x, ax_y, ax_z)"};
// With false, a Mueller table of three or four dimensions is accepted as well, and its first three
// axes still become the dimensions.
const MicrowaveTableRules kActiveMicrowaveTables{false, "mw_trunk_params must have 7 columns (active path)"};

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

// The binding library's words for an array of the wrong rank.
void require_rank(const py::array& a, py::ssize_t rank) {
    if (a.ndim() != rank) {
        throw py::value_error("array has incorrect number of dimensions: " + std::to_string(a.ndim()) +
                              "; expected " + std::to_string(rank));
    }
}

// Rows of a two-dimensional table; none for an empty table. A table of
// fewer than `columns` columns is refused with `narrow`, before any row is
// read.
template <class Error>
py::ssize_t table_rows(const py::array_t<float>& table, py::ssize_t columns, const std::string& narrow) {
    // Tested before the rank, so an array of shape (0,) counts as a table without rows and is not
    // refused for having one dimension.
    if (table.size() == 0) return 0;
    require_rank(table, 2);
    if (table.shape(1) < columns) throw Error(narrow);
    return table.shape(0);
}

FloatArray float_array(const py::handle& item) {
    FloatArray a = FloatArray::ensure(item);
    if (!a) throw py::error_already_set();
    return a;
}

// Reads the buffer straight through, which gives row-major order only because FloatArray is
// C-contiguous. An array with other strides must pass through float_array first.
std::vector<float> values_of(const FloatArray& a) { return std::vector<float>(a.data(), a.data() + a.size()); }

// The tables of one lookup-table entry. Their sizes against the dimensions
// are the driver's to check; a Mueller table of fewer than three dimensions
// fails on its first missing axis.
void take_tables(optix::MwMaterialInput& m, const py::handle& entry, bool trunk, const MicrowaveTableRules& rules) {
    // Building a tuple lets an entry be a list or another iterable. One with fewer than three
    // items fails at the indexing below, before any of its arrays is converted.
    const py::tuple t = py::tuple(py::reinterpret_borrow<py::object>(entry));
    const py::object items[3] = {t[0], t[1], t[2]};
    const FloatArray mueller = float_array(items[0]);
    const FloatArray cos_theta = float_array(items[1]);
    const FloatArray dphi = float_array(items[2]);
    if (rules.five_dimensional_mueller && mueller.ndim() != 5) {
        throw std::runtime_error(trunk ? "trunk mueller_lut must be 5-D (cti,cts,dphi,4,4)"
                                       : "mueller_lut must be 5-D (cti,cts,dphi,4,4)");
    }
    // Takes the sizes of the leading axes only. A table of shape (10, 12, 36, 4, 4) gives dims 10,
    // 12, 36, while all 69120 values are copied.
    for (int k = 0; k < 3; ++k) m.dims[k] = static_cast<std::int32_t>(mueller.shape(k));
    m.mueller = values_of(mueller);
    m.cos_theta = values_of(cos_theta);
    m.dphi = values_of(dphi);
    // The fourth item is optional and read for trunks only; a missing item or None leaves the
    // specular fields as they were. A table of shape (20, 4, 4) gives a count of 20 and 320
    // values.
    if (trunk && t.size() > 3 && !t[3].is_none()) {
        const FloatArray specular = float_array(t[3]);
        if (specular.ndim() != 3 || specular.shape(1) != 4 || specular.shape(2) != 4)
            throw std::runtime_error("trunk specular_mueller must be 3-D (n_cos, 4, 4)");
        m.specular = values_of(specular);
        m.specular_count = static_cast<std::int32_t>(specular.shape(0));
    }
}

// A list shorter than its table is allowed: rows past its end get no lookup tables, just like rows
// whose entry is None. Entries beyond the last row are not looked at.
bool has_entry(const py::list& luts, py::ssize_t i) {
    return i < static_cast<py::ssize_t>(luts.size()) && !luts[static_cast<std::size_t>(i)].is_none();
}

}  // namespace

std::vector<optix::MwMaterialInput> microwave_materials(const py::array_t<float>& soil,
                                                        const py::array_t<float>& vegetation,
                                                        const py::array_t<float>& trunks,
                                                        const py::list& vegetation_luts, const py::list& trunk_luts,
                                                        const MicrowaveTableRules& rules) {
    std::vector<optix::MwMaterialInput> out;
    const py::ssize_t soils = table_rows<py::value_error>(soil, 10, "mw_soil_params must have at least 10 columns");
    for (py::ssize_t i = 0; i < soils; ++i) {
        // Taken inside the loop because unchecked<2> throws on an array that is not
        // two-dimensional, and an empty table may be just that. The view follows the strides, so
        // slices and transposed arrays read correctly.
        const auto s = soil.unchecked<2>();
        optix::MwMaterialInput m;
        m.type = 1;
        for (py::ssize_t j = 0; j < 10; ++j) m.values[j] = s(i, j);
        // Columns 11 and 12 are optional, each on its own. A table of 11 columns supplies slot 10
        // and leaves slot 11 at 0.04; further columns are ignored.
        m.values[10] = s.shape(1) > 10 ? s(i, 10) : 0.008f;
        m.values[11] = s.shape(1) > 11 ? s(i, 11) : 0.04f;
        out.push_back(std::move(m));
    }
    const py::ssize_t plants =
        table_rows<py::value_error>(vegetation, 6, "mw_veg_params must have at least 6 columns");
    for (py::ssize_t i = 0; i < plants; ++i) {
        const auto v = vegetation.unchecked<2>();
        optix::MwMaterialInput m;
        m.type = 2;
        for (py::ssize_t j = 0; j < 6; ++j) m.values[j] = v(i, j);
        // Missing columns 7 and 8 fall back to the first column of the same row. A six-column row
        // starting with 0.3 therefore gets 0.3 in slots 6 and 7.
        m.values[6] = v.shape(1) > 6 ? v(i, 6) : v(i, 0);
        m.values[7] = v.shape(1) > 7 ? v(i, 7) : v(i, 0);
        // i is the row within the vegetation table, not the position in the combined list, which
        // is offset by the number of soils.
        if (has_entry(vegetation_luts, i)) take_tables(m, vegetation_luts[static_cast<std::size_t>(i)], false, rules);
        out.push_back(std::move(m));
    }
    const py::ssize_t stems = table_rows<std::runtime_error>(trunks, 7, rules.trunk_columns);
    for (py::ssize_t i = 0; i < stems; ++i) {
        const auto t = trunks.unchecked<2>();
        optix::MwMaterialInput m;
        m.type = 3;
        for (py::ssize_t j = 0; j < 7; ++j) m.values[j] = t(i, j);
        if (has_entry(trunk_luts, i)) take_tables(m, trunk_luts[static_cast<std::size_t>(i)], true, rules);
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<std::int32_t> microwave_material_map(const py::array_t<std::int32_t>& map) {
    if (map.size() == 0) return {};
    require_rank(map, 1);
    // Copied in element order, whatever its strides.
    const py::array_t<std::int32_t, py::array::c_style | py::array::forcecast> values(map);
    return std::vector<std::int32_t>(values.data(), values.data() + values.size());
}

void apply_microwave_temperature_rule(optix::MicrowaveParams& p, bool active) {
    namespace mw = microwave;
    // One counter per kind turns a place in the combined list back into a table row. With 2 soils
    // and 3 plants, the material at index 3 is row 1 of the vegetation table.
    long long soils = 0, plants = 0, stems = 0;
    for (optix::MwMaterialInput& m : p.materials) {
        if (m.type == 1) {
            // Soils are checked in both modes and their stored values are left alone, unlike the
            // vegetation slot below, which is overwritten.
            mw::require_soil_temperatures(p.frequency,
                                          mw::load_soil_parameters(mw::vector_view(m.values, mw::kSoilParameterCount)),
                                          active, mw::microwave_table_row("soil", "mw_soil_params", soils++));
        } else if (m.type == 2) {
            // Backscatter reads no vegetation temperature.
            m.values[2] = mw::element_temperature(
                m.values[2], !active, mw::microwave_table_row("vegetation", "mw_veg_params", plants++), 2);
        } else if (m.type == 3) {
            const mw::MicrowaveElementName name = mw::microwave_table_row("trunk", "mw_trunk_params", stems++);
            // Nor a trunk's: these programs have no double bounce.
            if (!active)
                mw::require_trunk_temperature(
                    p.frequency, mw::load_trunk_parameters(mw::vector_view(m.values, mw::kTrunkParameterCount)), name);
        }
    }
    p.air_temperature = mw::air_temperature(p.air_temperature, !active);
}

}  // namespace tarn::bindings
