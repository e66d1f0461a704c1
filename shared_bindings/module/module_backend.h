#pragma once
// The backend name of the module this library is linked into ("embree",
// "vulkan", ...): each module links its own copy and names itself at start-up.
// nullptr in a module that is no backend (the test modules).

namespace tarn::bindings {

void set_module_backend(const char* backend);
const char* module_backend();

}  // namespace tarn::bindings
