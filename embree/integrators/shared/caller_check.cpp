/*
 * Keeps one check per thread and puts the previous one back when a scope ends, so nested scopes
 * must end in reverse order.
 */
#include "embree/integrators/shared/caller_check.h"

namespace tarn::embree {
namespace {

thread_local ScopedCallerCheck::Check current_check = nullptr;

}  // namespace

ScopedCallerCheck::ScopedCallerCheck(Check check) noexcept : previous_(current_check) { current_check = check; }

ScopedCallerCheck::~ScopedCallerCheck() { current_check = previous_; }

void check_caller() {
    if (current_check != nullptr) current_check();
}

}  // namespace tarn::embree
