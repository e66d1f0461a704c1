/*
 * Opens the test library by its path and looks up its control functions by name, so that a test
 * can steer and inspect it through typed pointers. The pointer types come from the library's own
 * header, so a changed declaration there changes them here too. A test calls load() first, uses
 * the controls only if it returned true, and calls unload() at the end.
 */
#pragma once
// The OptiX test library loaded from C++ as the module finds it
// ("libnvoptix.so.1", loaded first by its path), with its controls.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <type_traits>

#include "tests/optix_test_library/nvoptix_test_library.h"

namespace tarn::test {

struct OptixTestLibraryControls {
    void* library = nullptr;
    decltype(&tarn_test_optix_reset) reset = nullptr;
    decltype(&tarn_test_optix_fail) fail = nullptr;
    decltype(&tarn_test_optix_calls) calls = nullptr;
    decltype(&tarn_test_optix_live_contexts) live_contexts = nullptr;
    decltype(&tarn_test_optix_live) live = nullptr;
    decltype(&tarn_test_optix_script_module) script_module = nullptr;
    decltype(&tarn_test_optix_describe_header) describe_header = nullptr;
    decltype(&tarn_test_optix_register_program) register_program = nullptr;
    decltype(&tarn_test_optix_task_threads) task_threads = nullptr;
    decltype(&tarn_test_optix_live_task_threads) live_task_threads = nullptr;
    decltype(&tarn_test_optix_shuffle_launches) shuffle_launches = nullptr;
    decltype(&tarn_test_optix_recorded_build) recorded_build = nullptr;

    // Loads the library and resolves every control; false (with a test
    // failure) when one is missing.
    bool load() {
        // RTLD_NOW resolves the library's undefined functions here, so an unresolved one fails
        // this call and not a later use.
        library = dlopen(TARN_TEST_NVOPTIX_LIBRARY, RTLD_NOW);
        if (library == nullptr) {
            ADD_FAILURE() << dlerror();
            return false;
        }
        bool found = true;
        // A missing symbol is recorded without stopping, so one run reports every missing name.
        // `function` is a reference to the member, hence the remove_reference before the cast.
        const auto take = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            if (function == nullptr) {
                ADD_FAILURE() << "no " << name;
                found = false;
            }
        };
        take(reset, "tarn_test_optix_reset");
        take(fail, "tarn_test_optix_fail");
        take(calls, "tarn_test_optix_calls");
        take(live_contexts, "tarn_test_optix_live_contexts");
        take(live, "tarn_test_optix_live");
        take(script_module, "tarn_test_optix_script_module");
        take(describe_header, "tarn_test_optix_describe_header");
        take(register_program, "tarn_test_optix_register_program");
        take(task_threads, "tarn_test_optix_task_threads");
        take(live_task_threads, "tarn_test_optix_live_task_threads");
        take(shuffle_launches, "tarn_test_optix_shuffle_launches");
        take(recorded_build, "tarn_test_optix_recorded_build");
        // On false the library is still open, so unload() is needed in that case too.
        return found;
    }
    void unload() {
        // The null check lets this run after a failed dlopen or a second time. dlclose drops only
        // this handle's reference; the library stays loaded while others hold it. The controls
        // must not be called again before another load().
        if (library != nullptr) dlclose(library);
        library = nullptr;
    }
};

}  // namespace tarn::test
