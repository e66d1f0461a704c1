#pragma once
// Process-wide registry of native model units. Each unit registers a binder
// from a static initialiser; the module body binds them in key order. Shared
// unchanged by all three modules, so the module type is only declared here.

#include <functional>
#include <string>
#include <vector>

namespace pybind11 {
class module_;
}

namespace tarn::bindings {

using NativeModelBinder = void (*)(pybind11::module_&);

struct NativeModelBinding {
    std::string key;
    NativeModelBinder binder = nullptr;
};

// The registry in registration order. Created on first use, never sorted in
// place and never cleared.
const std::vector<NativeModelBinding>& native_model_registry();

// Appends an entry without any check: bad entries are caught by the walk.
void register_native_model_binding(const char* key, NativeModelBinder binder);

// Sorts a copy of `entries` by key and calls `invoke` for each entry in turn.
// Throws std::runtime_error "invalid native model binding registration" for an
// empty key or null binder, and "duplicate native model binding: <key>" for a
// repeated key, after the entries sorted before it have been invoked.
void walk_native_model_bindings(std::vector<NativeModelBinding> entries,
                                const std::function<void(const NativeModelBinding&)>& invoke);

}  // namespace tarn::bindings
