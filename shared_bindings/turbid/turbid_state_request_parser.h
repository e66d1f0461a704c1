#pragma once
// The request dictionary of a turbid state build: the sunlit fraction and the
// sunlit and shaded per-sample values of a resident domain.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/turbid/turbid_state_candidate.h"

namespace tarn::bindings {

// Exactly n 32-bit floats from a one-dimensional array-like (numbers are
// cast, a C-contiguous float32 array is read as it is). Anything else,
// complex values included, is a ValueError "<name> must be a one-dimensional
// sample array".
std::vector<float> read_turbid_sample_array(const pybind11::object& value, uint64_t n, const std::string& name);

// "p_sun", "sunlit" and "shaded" (ValueError "Turbid state requires p_sun,
// sunlit, and shaded SoA values" when one is missing), each side a dict or
// what dict() makes of it, with the fifteen field arrays and "converged".
// Sunlit is read completely before shaded, each side field by field. Values
// are not checked here (publication checks them); a convergence flag must
// still be a bool or a whole number from 0 to 255, else ValueError
// "<side>.converged must be a sample array". The candidate is generic, of
// workflow revision 1 and without scientific fingerprint.
backend::TurbidStateCandidate parse_turbid_state_request(const pybind11::dict& request, uint64_t n);

}  // namespace tarn::bindings
