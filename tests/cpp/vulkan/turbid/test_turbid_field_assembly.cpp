// The inputs a device field assembly refuses before any device work.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../common/failure_message.h"
#include "vulkan/turbid/turbid_field_assembly.h"

namespace {

using tarn::backend::TurbidFieldAssemblyInputs;

// The offsets need one entry more than there are owners, must start at 0, never decrease and end
// at the sample count, since owner j holds samples offsets[j] up to offsets[j + 1]. In {0, 0, 5}
// the first owner holds none, which is allowed, but a field with no samples at all is not.
TEST(TurbidFieldAssembly, RefusesBrokenOwnerTopologyAndOversizedCapacity) {
    const std::string kTopology = "Vulkan Turbid field owner topology contract is inconsistent";
    struct Case {
        const char* name;
        std::vector<uint64_t> offsets;
        uint32_t samples, owners, capacity;
        std::string failure;
    };
    // The capacity rows sit on both sides of the limit: 2^27 - 1 passes and 2^27 is refused, with
    // otherwise valid offsets.
    const std::vector<Case> cases = {
        {"two owners", {0, 3, 5}, 5, 2, 100, ""},
        {"an owner without samples", {0, 0, 5}, 5, 2, 100, ""},
        {"largest capacity", {0, 5}, 5, 1, 134217727, ""},
        {"offsets from 1", {1, 3, 5}, 5, 2, 100, kTopology},
        {"offsets short of the samples", {0, 3, 4}, 5, 2, 100, kTopology},
        {"one offset too few", {0, 5}, 5, 2, 100, kTopology},
        {"decreasing offsets", {0, 4, 3, 5}, 5, 3, 100, kTopology},
        {"no samples", {0, 0}, 0, 1, 100, kTopology},
        {"capacity past 32-bit bins", {0, 5}, 5, 1, 134217728,
         "overflow: Vulkan Turbid field reduction dispatch product overflow"},
    };
    for (const Case& c : cases) {
        TurbidFieldAssemblyInputs in;
        in.owner_offsets = &c.offsets;
        in.sample_count = c.samples;
        in.owner_count = c.owners;
        in.cell_capacity = c.capacity;
        EXPECT_EQ(tarn::test::failure([&] { tarn::vulkan::check_turbid_field_assembly_inputs(in); }), c.failure)
            << c.name;
    }
}

}  // namespace
