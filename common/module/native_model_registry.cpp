/*
 * Collects model binders in one list for the process and later invokes a sorted copy of them.
 * Registration only appends; entries are validated during the walk.
 */
#include "common/module/native_model_registry.h"

#include <algorithm>
#include <stdexcept>

namespace tarn::bindings {
namespace {

std::vector<NativeModelBinding>& registry() {
    // Built on the first call, so a static initialiser in another unit can register before this
    // unit's own statics are set up.
    static std::vector<NativeModelBinding> entries;
    return entries;
}

}  // namespace

const std::vector<NativeModelBinding>& native_model_registry() { return registry(); }

void register_native_model_binding(const char* key, NativeModelBinder binder) {
    registry().push_back(NativeModelBinding{std::string(key), binder});
}

void walk_native_model_bindings(std::vector<NativeModelBinding> entries,
                                const std::function<void(const NativeModelBinding&)>& invoke) {
    // Stable, so that entries with equal keys keep registration order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const NativeModelBinding& a, const NativeModelBinding& b) { return a.key < b.key; });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const NativeModelBinding& entry = entries[i];
        // An empty key sorts first and so throws before anything is invoked; a null binder throws
        // only at its turn.
        if (entry.key.empty() || entry.binder == nullptr) {
            throw std::runtime_error("invalid native model binding registration");
        }
        // Sorting puts equal keys side by side, so comparing with the previous entry finds every
        // repeat.
        if (i > 0 && entry.key == entries[i - 1].key) {
            throw std::runtime_error("duplicate native model binding: " + entry.key);
        }
        invoke(entry);
    }
}

}  // namespace tarn::bindings
