#pragma once
// The rules by which the turbid process requests are read from their
// dictionaries. Every key is required: a missing one raises the dictionary's
// KeyError (that is a ValueError too). A scalar that does not convert raises
// the binding layer's cast error (RuntimeError) naming the value's Python
// type and the key.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "common/turbid/turbid_state_token.h"

namespace tarn::bindings::turbid_request {

namespace py = pybind11;

// Integers as request_values.h reads them: a Python int, or an object
// with an integer conversion (__index__, as NumPy integers have). Floats of
// any kind are refused rather than truncated (the cast error naming the key),
// a value outside the width is an OverflowError naming the key and the range.
uint32_t read_u32(const py::dict& d, const char* key);
uint64_t read_u64(const py::dict& d, const char* key);
int32_t read_i32(const py::dict& d, const char* key);
// A signed 32-bit integer, true when non-zero.
bool read_flag(const py::dict& d, const char* key);
// Anything with a float conversion (int, float, NumPy scalars), narrowed to
// single precision.
float read_f32(const py::dict& d, const char* key);

// A leaf formulation code: an int (an integer enumeration member too) but not
// a bool, else ValueError "formulation must contain exact integer enum
// values"; 0 or 1, else ValueError "formulation enum is outside [0, 1]".
uint8_t read_formulation(const py::dict& d, const char* key);

// The value itself when it is a dict, else dict(value); a failure of that
// call propagates.
py::dict as_dict(py::handle value);

// The value of `key` when it supports the sequence protocol, else TypeError
// "Object of type '<type>' is not an instance of 'sequence'".
py::sequence read_sequence(const py::dict& d, const char* key);

// The state token dictionary under `key` (converted through as_dict), read
// but not validated: the request's validator checks it in its own order.
turbid::TurbidStateToken read_state_token(const py::dict& d, const char* key);

// The values of a one-dimensional array-like of at least one number, cast to
// float32, appended to `out`; when `expected` is non-zero it must hold
// exactly that many. Anything else is ValueError "<name> must be a
// one-dimensional float array".
void append_float_vector(const py::object& value, const char* name, uint64_t expected, std::vector<float>& out);
std::vector<float> read_float_vector(const py::object& value, const char* name, uint64_t expected);

}  // namespace tarn::bindings::turbid_request
