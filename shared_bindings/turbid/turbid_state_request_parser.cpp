#include "shared_bindings/turbid/turbid_state_request_parser.h"

#include <cmath>
#include <cstddef>

#include "shared_bindings/array_conversion.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;
using backend::TurbidStateField;
using backend::TurbidStateFieldValues;
using U8ArrayC = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>;

// The value as a NumPy array of its own type: an array as it is, anything
// else converted (a null array when NumPy cannot convert it).
py::array as_array(const py::object& value) {
    if (py::isinstance<py::array>(value)) return py::reinterpret_borrow<py::array>(value);
    return py::array::ensure(value);
}

template <class Array>
bool holds_n(const Array& a, uint64_t n) {
    return a && a.ndim() == 1 && static_cast<uint64_t>(a.shape(0)) == n;
}

// A forced cast to uint8 would wrap 256 to 0 and cut 1.7 to 1: only bools and
// whole numbers from 0 to 255 are taken.
bool read_flags(const py::object& value, uint64_t n, std::vector<uint8_t>& flags) {
    const py::array a = as_array(value);
    if (!a) return false;
    const char kind = a.dtype().kind();
    if (kind == 'b' || (kind == 'u' && a.itemsize() == 1)) {
        const U8ArrayC exact = U8ArrayC::ensure(a);
        if (!holds_n(exact, n)) return false;
        flags.assign(exact.data(), exact.data() + n);
        return true;
    }
    if (kind != 'i' && kind != 'u' && kind != 'f') return false;
    // Every integer and float32 value is exact as a double, and a wider one
    // cannot round into [0, 255] unless it was there.
    const F64ArrayC wide = F64ArrayC::ensure(a);
    if (!holds_n(wide, n)) return false;
    flags.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double v = wide.data()[i];
        if (!(v >= 0.0 && v <= 255.0) || v != std::floor(v)) return false;
        flags[i] = static_cast<uint8_t>(v);
    }
    return true;
}

// A dict as it is, anything else through dict() (whose error propagates).
py::dict as_dict(const py::object& value) {
    if (py::isinstance<py::dict>(value)) return py::reinterpret_borrow<py::dict>(value);
    return py::dict(value);
}

TurbidStateFieldValues read_side(const py::dict& side, uint64_t n, const std::string& name) {
    TurbidStateFieldValues values;
    for (std::size_t f = 0; f < backend::kTurbidStateFieldCount; ++f) {
        const char* key = backend::turbid_state_field_name(static_cast<TurbidStateField>(f));
        if (!side.contains(key)) throw py::value_error(name + " Turbid state is missing " + key);
        values.fields[f] = read_turbid_sample_array(side[key], n, name + "." + key);
    }
    if (!side.contains("converged")) throw py::value_error(name + " Turbid state is missing converged");
    if (!read_flags(side["converged"], n, values.converged)) {
        throw py::value_error(name + ".converged must be a sample array");
    }
    return values;
}

}  // namespace

std::vector<float> read_turbid_sample_array(const py::object& value, uint64_t n, const std::string& name) {
    std::vector<float> values;
    if (append_real_floats(value, n, n, values)) return values;
    throw py::value_error(name + " must be a one-dimensional sample array");
}

backend::TurbidStateCandidate parse_turbid_state_request(const py::dict& request, uint64_t n) {
    if (!request.contains("p_sun") || !request.contains("sunlit") || !request.contains("shaded")) {
        throw py::value_error("Turbid state requires p_sun, sunlit, and shaded SoA values");
    }
    backend::TurbidStateCandidate candidate;
    candidate.p_sun = read_turbid_sample_array(request["p_sun"], n, "p_sun");
    candidate.sunlit = read_side(as_dict(request["sunlit"]), n, "sunlit");
    candidate.shaded = read_side(as_dict(request["shaded"]), n, "shaded");
    return candidate;
}

}  // namespace tarn::bindings
