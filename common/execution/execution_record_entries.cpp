/*
 * Flattens an execution record into keyed, typed entries in a fixed order. Both codes are turned
 * into names first, so an unknown one throws before an entry is built. Four entries are always
 * present, and the field-program strings and the timings follow as two groups, each listed whole
 * or left out.
 */
#include "common/execution/execution_record_entries.h"

#include <stdexcept>

#include "common/execution/execution_identity_names.h"

namespace tarn::backend {

namespace {

// Stores views and copies no characters, so both arguments must refer to storage that outlives the
// entry.
ExecutionRecordEntry text_entry(std::string_view key, std::string_view text) {
    ExecutionRecordEntry e;
    e.key = key;
    e.kind = ExecutionValueKind::text;
    e.text = text;
    return e;
}

ExecutionRecordEntry seconds_entry(std::string_view key, double seconds) {
    ExecutionRecordEntry e;
    e.key = key;
    e.kind = ExecutionValueKind::seconds;
    e.seconds = seconds;
    return e;
}

}  // namespace

std::vector<ExecutionRecordEntry> execution_record_entries(const ExecutionRecord& record) {
    const char* backend = execution_backend_name(record.backend);
    if (backend == nullptr) throw std::runtime_error("unknown native backend identity");
    const char* workflow = execution_workflow_name(record.workflow);
    if (workflow == nullptr) throw std::runtime_error("unknown native workflow identity");

    std::vector<ExecutionRecordEntry> entries;
    // Ten is the fullest record: 4 fixed entries, 4 field-program strings and 2 times. A record
    // with neither group gives 4.
    entries.reserve(10);
    entries.push_back(text_entry("backend", backend));
    entries.push_back(text_entry("workflow", workflow));
    entries.push_back(text_entry("executor", record.executor));
    ExecutionRecordEntry native;
    native.key = "native";
    native.kind = ExecutionValueKind::flag;
    native.flag = record.native;
    entries.push_back(native);
    // The profile alone decides: an executor that ran the contract fills all four.
    if (!record.field_program_profile.empty()) {
        entries.push_back(text_entry("field_program_profile", record.field_program_profile));
        entries.push_back(text_entry("field_program_key", record.field_program_key));
        entries.push_back(text_entry("field_program_requirements", record.field_program_requirements));
        entries.push_back(text_entry("field_program_source_sha256", record.field_program_source_sha256));
    }
    // Negative means not reported; a record reports both times or neither.
    if (record.pipeline_create_jit_seconds >= 0.0 && record.dispatch_seconds >= 0.0) {
        // A time of 0.0 counts as reported, but 0.5 beside the default -1.0 drops both.
        entries.push_back(seconds_entry("pipeline_create_jit_seconds", record.pipeline_create_jit_seconds));
        entries.push_back(seconds_entry("dispatch_seconds", record.dispatch_seconds));
    }
    return entries;
}

}  // namespace tarn::backend
