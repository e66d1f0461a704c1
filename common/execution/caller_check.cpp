/*
 * Keeps one check and the time it last ran for each thread, so a thread that has set no check runs
 * none, whatever the others set.
 */
#include "common/execution/caller_check.h"

namespace tarn::backend {
namespace {

thread_local ScopedCallerCheck::Check current_check = nullptr;
thread_local std::chrono::steady_clock::time_point last_check{};

}  // namespace

ScopedCallerCheck::ScopedCallerCheck(Check check) noexcept : previous_(current_check) {
    current_check = check;
    last_check = std::chrono::steady_clock::now();
}

// Putting back the outer check lets scopes nest on one thread.
ScopedCallerCheck::~ScopedCallerCheck() { current_check = previous_; }

void check_caller() {
    // The clock restarts before the check runs, so a check that throws still counts as made and is
    // next due 50 ms later.
    last_check = std::chrono::steady_clock::now();
    if (current_check != nullptr) current_check();
}

void check_caller_when_due() {
    if (std::chrono::steady_clock::now() >= caller_check_due()) check_caller();
}

std::chrono::steady_clock::time_point caller_check_due() noexcept { return last_check + kCallerCheckInterval; }

}  // namespace tarn::backend
