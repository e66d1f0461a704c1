#pragma once
// Controls of the project's OptiX test library (built as libnvoptix.so.1),
// which stands in for the driver's OptiX library where there is none. It
// answers the module's calls through the function table, records them, and
// fails the ones a test arms. C functions, so that Python drives it through
// ctypes as C++ does.

#include <cstddef>

extern "C" {

// Forgets armed failures, recorded calls and the cache state.
void tarn_test_optix_reset();
// The result the entry point returns (0: fill the table).
void tarn_test_optix_set_init_result(int result);
// The next calls of `function` (a table entry's name, as
// "optixDeviceContextCreate") return `result`, until reset.
void tarn_test_optix_fail(const char* function, int result);
// The calls made since the last reset, one per line: the function's name,
// and for the cache setters "(<argument>)".
const char* tarn_test_optix_calls();
// Device contexts created and not destroyed.
int tarn_test_optix_live_contexts();
// Sends a message to the log callback of the newest live context.
void tarn_test_optix_log(unsigned int level, const char* tag, const char* message);

}  // extern "C"
