// table_entry.glsl against the processor's table rule: a shader names an
// entry, or none, for every id exactly as every C++ pass does.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/scene/table_entry.h"
#include "../lavapipe_device.h"
#include "../probe_dispatch.h"

namespace {

class TableEntryShader : public vulkan_test::LavapipeTest {};

constexpr int32_t kMax = 2147483647;
constexpr int32_t kMin = -2147483647 - 1;

struct Case {
    uint32_t form;  // as the probe numbers them
    int64_t a, b, c;
};

// The processor's answer in the probe's words, read as the shader's
// argument types read them.
uint32_t processor(const Case& k) {
    const auto i32 = [](int64_t v) { return static_cast<int64_t>(static_cast<int32_t>(v)); };
    const auto u32 = [](int64_t v) { return static_cast<int64_t>(static_cast<uint32_t>(v)); };
    switch (k.form) {
    case 0: return tarn::table_has_entry(i32(k.a), i32(k.b));
    case 1: return tarn::table_has_entry(i32(k.a), u32(k.b));
    case 2: return tarn::table_has_entry(u32(k.a), u32(k.b));
    case 3: return static_cast<uint32_t>(tarn::table_entry_or_none(i32(k.a), i32(k.b)));
    case 4: return static_cast<uint32_t>(tarn::table_entry_or_none(i32(k.a), u32(k.b)));
    case 5: return tarn::table_has_block(i32(k.a), i32(k.b), i32(k.c));
    case 6: return tarn::table_has_block(i32(k.a), i32(k.b), u32(k.c));
    default: return tarn::table_has_entry(u32(k.a), i32(k.b));
    }
}

TEST_F(TableEntryShader, AgreesWithTheProcessor) {
    std::vector<Case> cases;
    // Ids against tables of no, one and many entries, and the largest; an
    // int count of 0x80000000 or more is negative and accepts no id.
    for (uint32_t form : {0u, 1u, 2u, 3u, 4u, 7u})
        for (int64_t count : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{kMax}, int64_t{0x80000000u},
                              int64_t{0xffffffffu}})
            for (int64_t id : {int64_t{kMin}, int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{2}, int64_t{100000},
                               int64_t{kMax}, int64_t{0x80000000u}, int64_t{0xffffffffu}})
                cases.push_back({form, id, count, 0});
    // Blocks that fit, touch the end, pass it, or would wrap a sum.
    for (uint32_t form = 5; form <= 6; ++form)
        for (int64_t count : {int64_t{0}, int64_t{4}, int64_t{kMax}, int64_t{0xffffffffu}})
            for (int64_t size : {int64_t{-1}, int64_t{0}, int64_t{2}, int64_t{4}, int64_t{5}, int64_t{kMax}})
                for (int64_t offset : {int64_t{kMin}, int64_t{-1}, int64_t{0}, int64_t{2}, int64_t{3}, int64_t{kMax}})
                    cases.push_back({form, offset, size, count});
    std::vector<uint32_t> inputs;
    for (const Case& k : cases)
        inputs.insert(inputs.end(), {k.form, static_cast<uint32_t>(k.a), static_cast<uint32_t>(k.b),
                                     static_cast<uint32_t>(k.c)});
    const vulkan_test::Probe probe(context(), "table_entry_probe.spv", 2);
    const std::vector<uint32_t> device = probe.run({inputs, std::vector<uint32_t>(cases.size(), 7u)},
                                                       static_cast<uint32_t>((cases.size() + 63) / 64))[1];
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(testing::Message() << "form " << k.form << ": " << k.a << ", " << k.b << ", " << k.c);
        EXPECT_EQ(device[i], processor(k));
    }
}

TEST(TableEntry, NamesAnEntryOnlyInsideItsTable) {
    EXPECT_TRUE(tarn::table_has_entry(0, 1));
    EXPECT_FALSE(tarn::table_has_entry(1, 1));
    EXPECT_FALSE(tarn::table_has_entry(-1, 5));
    EXPECT_EQ(tarn::table_entry_or_none(100000, 2), -1);
    EXPECT_EQ(tarn::table_entry_or_none(1, 2), 1);
    EXPECT_TRUE(tarn::table_has_block(2, 2, 4));
    EXPECT_FALSE(tarn::table_has_block(3, 2, 4));
    EXPECT_FALSE(tarn::table_has_block(kMax, 2, kMax));
    EXPECT_TRUE(tarn::table_has_block(4, 0, 4));
}

}  // namespace
