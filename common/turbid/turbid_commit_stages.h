#pragma once
// The names of the checkpoints a turbid commit passes (fail_commit_if): the
// named stages of the domain, state, field and joint commits and of the
// builds before them, and the numbered buffer steps "<kind>allocation:<k>"
// and "<kind>upload:<k>" (kind "", "state_" or "field_"; k from 1). A test
// arms a failure by one of these names; a name no checkpoint passes would
// arm nothing, so it is refused.

#include <string>
#include <string_view>

namespace tarn::backend {

bool is_turbid_commit_stage(std::string_view stage);

// Nothing for a checkpoint name or the empty name (which disarms), else
// std::invalid_argument naming the argument "stage".
void require_turbid_commit_stage(const std::string& stage);

}  // namespace tarn::backend
