// The thermal-property and state-field tables of the backward optical pass.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vulkan/passes/backward/optical_record_tables.h"

namespace {

using namespace tarn;
using namespace tarn::vulkan;

// An empty input still packs to one record, so a buffer sized from the table is never zero bytes,
// a size Vulkan does not allow.
TEST(OpticalRecordTables, EmptyTablesHoldOneZeroRecord) {
    const std::vector<GpuThermalProperty> thermal = pack_thermal_properties({});
    const std::vector<GpuStateFieldEntry> entries = pack_state_field_entries({});
    ASSERT_EQ(thermal.size(), 1u);
    ASSERT_EQ(entries.size(), 1u);
    // A record of either table is eight 4-byte words, 32 bytes.
    const char zeros[32] = {};
    EXPECT_EQ(std::memcmp(thermal.data(), zeros, 32), 0);
    EXPECT_EQ(std::memcmp(entries.data(), zeros, 32), 0);
}

TEST(OpticalRecordTables, RecordsKeepTheirWordsInOrder) {
    CompiledThermalProperty split;
    split.temperature = 4;
    split.temperature_sunlit = 5;
    split.temperature_shaded = 6;
    split.emissivity = 7;
    split.split_sunlit_shaded = 1;
    // The default record goes first, so the test also shows that input order is kept. Its unset
    // temperature stays -1, which differs from the zero that fills an empty table.
    const std::vector<GpuThermalProperty> thermal = pack_thermal_properties({CompiledThermalProperty{}, split});
    ASSERT_EQ(thermal.size(), 2u);
    EXPECT_EQ(thermal[0].temperature, -1);
    EXPECT_EQ(thermal[0].split_sunlit_shaded, 0u);
    // The five fields are followed by three zero words that pad the record to 32 bytes.
    const uint32_t words[8] = {4, 5, 6, 7, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&thermal[1], words, 32), 0);

    const StateFieldResource r{1, 2, 3, 4, 50, 60, 7};
    const std::vector<GpuStateFieldEntry> entries = pack_state_field_entries({r});
    // Seven fields and one zero word of padding.
    const int32_t expected[8] = {1, 2, 3, 4, 50, 60, 7, 0};
    EXPECT_EQ(std::memcmp(entries.data(), expected, 32), 0);
}

}  // namespace
