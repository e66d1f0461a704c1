#include "optix/bindings/microwave_arguments.h"

#include <stdexcept>
#include <string>

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

// Rows of a two-dimensional table with at least `columns` columns; none for
// an empty table.
py::ssize_t table_rows(const py::array_t<float>& table, py::ssize_t columns, const char* name) {
    if (table.size() == 0) return 0;
    if (table.ndim() != 2) {
        throw py::value_error("array has incorrect number of dimensions: " + std::to_string(table.ndim()) +
                              "; expected 2");
    }
    if (table.shape(1) < columns) {
        throw py::value_error(std::string(name) + " must have at least " + std::to_string(columns) + " columns");
    }
    return table.shape(0);
}

std::vector<float> values_of(const py::handle& item) {
    const FloatArray a = FloatArray::ensure(item);
    if (!a) throw py::error_already_set();
    return std::vector<float>(a.data(), a.data() + a.size());
}

void take_tables(optix::MwMaterialInput& m, const py::handle& entry, bool trunk) {
    const py::tuple t = py::tuple(py::reinterpret_borrow<py::object>(entry));
    const FloatArray mueller = FloatArray::ensure(t[0]);
    if (!mueller) throw py::error_already_set();
    if (mueller.ndim() < 3) throw py::value_error("microwave lookup table is smaller than its dimensions");
    for (int k = 0; k < 3; ++k) m.dims[k] = static_cast<std::int32_t>(mueller.shape(k));
    m.mueller.assign(mueller.data(), mueller.data() + mueller.size());
    m.cos_theta = values_of(t[1]);
    m.dphi = values_of(t[2]);
    if (trunk && t.size() > 3 && !t[3].is_none()) {
        const FloatArray specular = FloatArray::ensure(t[3]);
        if (!specular) throw py::error_already_set();
        m.specular.assign(specular.data(), specular.data() + specular.size());
        m.specular_count = specular.ndim() > 0 ? static_cast<std::int32_t>(specular.shape(0)) : 0;
    }
}

}  // namespace

std::vector<optix::MwMaterialInput> microwave_materials(const py::array_t<float>& soil,
                                                        const py::array_t<float>& vegetation,
                                                        const py::array_t<float>& trunks,
                                                        const py::list& vegetation_luts, const py::list& trunk_luts) {
    // Every table's shape is refused before any material is built.
    const py::ssize_t soils = table_rows(soil, 10, "mw_soil_params");
    const py::ssize_t plants = table_rows(vegetation, 6, "mw_veg_params");
    const py::ssize_t stems = table_rows(trunks, 7, "mw_trunk_params");
    std::vector<optix::MwMaterialInput> out;
    for (py::ssize_t i = 0; i < soils; ++i) {
        const auto s = soil.unchecked<2>();
        optix::MwMaterialInput m;
        m.type = 1;
        for (py::ssize_t j = 0; j < 10; ++j) m.values[j] = s(i, j);
        m.values[10] = s.shape(1) > 10 ? s(i, 10) : 0.008f;
        m.values[11] = s.shape(1) > 11 ? s(i, 11) : 0.04f;
        out.push_back(std::move(m));
    }
    for (py::ssize_t i = 0; i < plants; ++i) {
        const auto v = vegetation.unchecked<2>();
        optix::MwMaterialInput m;
        m.type = 2;
        for (py::ssize_t j = 0; j < 6; ++j) m.values[j] = v(i, j);
        m.values[6] = v.shape(1) > 6 ? v(i, 6) : v(i, 0);
        m.values[7] = v.shape(1) > 7 ? v(i, 7) : v(i, 0);
        if (i < static_cast<py::ssize_t>(vegetation_luts.size()) && !vegetation_luts[i].is_none()) {
            take_tables(m, vegetation_luts[i], false);
        }
        out.push_back(std::move(m));
    }
    for (py::ssize_t i = 0; i < stems; ++i) {
        const auto t = trunks.unchecked<2>();
        optix::MwMaterialInput m;
        m.type = 3;
        for (py::ssize_t j = 0; j < 7; ++j) m.values[j] = t(i, j);
        if (i < static_cast<py::ssize_t>(trunk_luts.size()) && !trunk_luts[i].is_none()) {
            take_tables(m, trunk_luts[i], true);
        }
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace tarn::bindings
