/*
 * Checks that walking the model bindings visits them in key order, stops at the first bad entry
 * with an exception, and leaves the registry as it was registered. The walk helper passes a
 * callback that only records keys and turns the exception into a string, so a test sees both the
 * keys bound before the stop and the message.
 */
#include "common/module/native_model_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace pybind11 {
// An empty class is enough because only references to module_ are used here; together with the
// real pybind11 headers it would be a second definition.
class module_ {};
}  // namespace pybind11

namespace {

using tarn::bindings::NativeModelBinding;
using tarn::bindings::walk_native_model_bindings;

// Not called by these tests: its address serves as a non-null entry.
void binder(pybind11::module_&) {}

struct Walk {
    std::vector<std::string> bound;
    std::string error;
};

Walk walk(std::vector<NativeModelBinding> entries) {
    Walk w;
    try {
        walk_native_model_bindings(std::move(entries),
                                   [&w](const NativeModelBinding& e) { w.bound.push_back(e.key); });
    } catch (const std::runtime_error& e) {
        w.error = e.what();
    }
    return w;
}

TEST(NativeModelRegistry, BindsInKeyOrderWhateverTheRegistrationOrder) {
    const Walk w = walk({{"transport.turbid_state", binder},
                         {"integrator.time_resolved_active", binder},
                         {"integrator.homogeneous_water_lidar", binder},
                         {"process.sif", binder},
                         {"process", binder}});
    EXPECT_EQ(w.error, "");
    // A key that is a prefix of another sorts first: process before process.sif.
    EXPECT_EQ(w.bound, (std::vector<std::string>{"integrator.homogeneous_water_lidar", "integrator.time_resolved_active",
                                                 "process", "process.sif", "transport.turbid_state"}));
}

TEST(NativeModelRegistry, RefusesBadEntriesAfterBindingThoseSortedBefore) {
    struct Case {
        const char* name;
        std::vector<NativeModelBinding> entries;
        std::vector<std::string> bound;
        std::string error;
    };
    // Entries are checked during the walk, not ahead of it. Sorted, the first case reads a.first,
    // b.dup, b.dup, z.last: two keys are bound, the second b.dup throws, and z.last is not
    // reached.
    const std::vector<Case> cases = {
        {"duplicate",
         {{"z.last", binder}, {"b.dup", binder}, {"a.first", binder}, {"b.dup", binder}},
         {"a.first", "b.dup"},
         "duplicate native model binding: b.dup"},
        {"empty key sorts first", {{"a.first", binder}, {"", binder}}, {}, "invalid native model binding registration"},
        {"null binder", {{"c.null", nullptr}, {"a.first", binder}, {"d.after", binder}}, {"a.first"},
         "invalid native model binding registration"},
        {"empty registry", {}, {}, ""},
    };
    for (const Case& c : cases) {
        const Walk w = walk(c.entries);
        EXPECT_EQ(w.bound, c.bound) << c.name;
        EXPECT_EQ(w.error, c.error) << c.name;
    }
}

TEST(NativeModelRegistry, WalkLeavesRegistryInRegistrationOrder) {
    // Keys of their own on every run, so a repeated run adds no duplicate.
    static int run = 0;
    const std::string suffix = ".test_registry_probe" + std::to_string(run++);
    const auto before = tarn::bindings::native_model_registry();
    // The c_str pointer dies with the temporary string at the end of the statement, so the
    // registry has to keep its own copy of the key.
    tarn::bindings::register_native_model_binding(("zz" + suffix).c_str(), binder);
    tarn::bindings::register_native_model_binding(("aa" + suffix).c_str(), binder);
    // The walk binds a sorted copy: "aa" before "zz".
    const Walk w = walk(tarn::bindings::native_model_registry());
    EXPECT_EQ(w.error, "");
    const auto aa = std::find(w.bound.begin(), w.bound.end(), "aa" + suffix);
    const auto zz = std::find(w.bound.begin(), w.bound.end(), "zz" + suffix);
    ASSERT_NE(zz, w.bound.end());
    // This also shows that aa was found, as end() would not lie before zz.
    EXPECT_LT(aa, zz);
    const auto& reg = tarn::bindings::native_model_registry();
    ASSERT_EQ(reg.size(), before.size() + 2);
    EXPECT_EQ(reg[reg.size() - 2].key, "zz" + suffix);
    EXPECT_EQ(reg.back().key, "aa" + suffix);
}

}  // namespace
