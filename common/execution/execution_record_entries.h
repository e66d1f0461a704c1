#pragma once
// The published form of an execution record as an ordered list of entries:
// the keys the "_execution" dictionary holds, in insertion order, with each
// value's kind. The binding layer only converts the entries into Python
// objects, so every module publishes a record identically.

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/execution/execution_record.h"

namespace tarn::backend {

enum class ExecutionValueKind : uint8_t { text, flag, seconds };

struct ExecutionRecordEntry {
    std::string_view key;
    ExecutionValueKind kind = ExecutionValueKind::text;
    std::string_view text;  // kind text: views a static name or a string of the record
    bool flag = false;      // kind flag
    double seconds = 0.0;   // kind seconds
};

// "backend", "workflow", "executor", "native"; then, only when the profile is
// not empty, the four field-program strings (the other three as they are, even
// empty); then, only when both times are >= 0 (NaN fails), the two timings.
// Checks the backend code before the workflow code and throws
// std::runtime_error "unknown native backend identity" or "unknown native
// workflow identity". The entries view `record`, which must outlive them.
std::vector<ExecutionRecordEntry> execution_record_entries(const ExecutionRecord& record);

}  // namespace tarn::backend
