#pragma once
// The instance SIF source assembly's answer: per instance the mean source
// spectrum of each spatial cell slot, of each orientation bin and of each
// (cell, bin) pair, the mean direct source of each pair, and the number of
// accepted samples behind each. Row-major in the order of the brackets.

#include <cstdint>
#include <vector>

#include "common/execution/execution_record.h"

namespace tarn::backend {

struct SifSourceAssemblyResult {
    std::vector<float> spatial_field;         // [instance, cell slot, band]
    std::vector<float> orientation_field;     // [instance, orientation bin, band]
    std::vector<float> joint_field;           // [instance, cell slot, orientation bin, band]
    std::vector<float> direct_joint_field;    // [instance, cell slot, orientation bin, band]
    std::vector<uint32_t> spatial_counts;     // [instance, cell slot]
    std::vector<uint32_t> orientation_counts;  // [instance, orientation bin]
    std::vector<uint32_t> joint_counts;       // [instance, cell slot, orientation bin]
    ExecutionRecord execution;
};

}  // namespace tarn::backend
