#pragma once
// Python dictionaries of turbid domain requests into owned native requests.
// The parsers check keys, types and shapes; the content rules are the
// description's own validate(), which the domain build calls next.
//
// A missing key raises the dictionary's KeyError, a value of the wrong type or
// out of range for its width the binding layer's cast error.

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "common/turbid/turbid_sampling_config.h"
#include "shared_bindings/turbid/owned_turbid_sampling_request.h"

namespace tarn::bindings {

// Parses a description dictionary under the given sampling arguments (a
// sample budget of 0 takes the quality's default). Throws OverflowError for a
// candidate limit past 32 bits.
std::unique_ptr<OwnedTurbidSamplingRequest> parse_turbid_domain_description(const pybind11::dict& description,
                                                                            const std::string& quality, uint64_t seed,
                                                                            uint32_t sample_budget,
                                                                            uint64_t candidate_limit);

// When `d` has `key`, reads exactly three numbers from it into `values`.
void read_optional_float3(const pybind11::dict& d, const char* key, std::array<float, 3>& values);

// Reads every key of a sampling dictionary, then validates the configuration.
turbid::TurbidSamplingConfig parse_turbid_sampling_config(const pybind11::dict& sampling);

// A description under a sampling configuration, with a candidate limit of
// 1024 per accepted sample and a domain key derived from the components when
// the description names none.
std::unique_ptr<OwnedTurbidSamplingRequest> parse_turbid_domain_request(const pybind11::dict& description,
                                                                        const pybind11::dict& sampling);

}  // namespace tarn::bindings
