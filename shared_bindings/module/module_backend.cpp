/*
 * Stores the name's pointer without copying the text, so the string must outlive later reads.
 */
#include "shared_bindings/module/module_backend.h"

namespace tarn::bindings {
namespace {

const char* own_backend = nullptr;

}  // namespace

void set_module_backend(const char* backend) { own_backend = backend; }

const char* module_backend() { return own_backend; }

}  // namespace tarn::bindings
