// The static initialiser that registers the CPU module's native model units.
// Each unit adds its line when it is built; binding order is by key, not by
// the order here.
#include "common/native_model_registry.h"
#include "embree/bindings/embree_bindings.h"

namespace {

[[maybe_unused]] const bool register_native_model_bindings = [] {
    return true;
}();

}  // namespace
