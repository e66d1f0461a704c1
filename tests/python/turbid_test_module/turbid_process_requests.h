#pragma once
// Adds the turbid process request parsers and result packers to the test module.

#include <pybind11/pybind11.h>

void bind_turbid_process_requests(pybind11::module_& m);
