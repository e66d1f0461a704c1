// The inputs a device source computation refuses before any device work.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../common/failure_message.h"
#include "vulkan/turbid/turbid_observation_source.h"

namespace {

using tarn::vulkan::TurbidObservationSourceInputs;

// Each row fills one input set and compares the refusal text the check gives for it. No device is
// opened, so the rows test only the order and the limits of the checks.
TEST(TurbidObservationSource, RefusesInconsistentSourcesAndWorkPast32Bits) {
    const std::string kSource = "invalid Vulkan Turbid observation source";
    const std::string kEmissivity = "invalid Vulkan thermal emissivity";
    const std::string kMatrices = "invalid Vulkan SIF source matrices";
    const std::string kOverflow = "overflow: Vulkan Turbid observation source dispatch overflow";
    struct Case {
        const char* name;
        uint32_t kind, cells, owners, bands, emissivities, excitation, first, second;
        std::string failure;
    };
    // The last three rows sit at the 32-bit edge: 134217727 x 32 x 1 = 4294967264 still fits, one
    // more cell gives 4294967296 = 2^32, and 67108864 owners x 32 x 2 bands reaches the same
    // product with only 10 cells. Each SIF matrix needs bands x excitation values, here 3 x 2 = 6.
    const std::vector<Case> cases = {
        {"thermal, one emissivity for three bands", 1, 10, 2, 3, 1, 0, 0, 0, ""},
        {"thermal, one emissivity per band", 1, 10, 2, 3, 3, 0, 0, 0, ""},
        {"thermal, two emissivities for three bands", 1, 10, 2, 3, 2, 0, 0, 0, kEmissivity},
        {"SIF, 3 x 2 matrices", 2, 10, 2, 3, 0, 2, 6, 6, ""},
        {"SIF, second matrix one short", 2, 10, 2, 3, 0, 2, 6, 5, kMatrices},
        {"SIF without excitation bands", 2, 10, 2, 3, 0, 0, 0, 0, kMatrices},
        {"no kind", 0, 10, 2, 3, 1, 0, 0, 0, kSource},
        {"no band", 1, 10, 2, 0, 1, 0, 0, 0, kSource},
        {"no cell", 1, 0, 2, 3, 1, 0, 0, 0, kSource},
        {"largest cell count", 1, 134217727, 2, 1, 1, 0, 0, 0, ""},
        {"cells x 32 x bands past 32 bits", 1, 134217728, 2, 1, 1, 0, 0, 0, kOverflow},
        {"owners x 32 x bands past 32 bits", 1, 10, 67108864, 2, 1, 0, 0, 0, kOverflow},
    };
    for (const Case& c : cases) {
        TurbidObservationSourceInputs in;
        in.kind = c.kind;
        in.sample_count = 100;
        in.cell_count = c.cells;
        in.owner_count = c.owners;
        // Only the lengths differ between rows. The fill values stay the same, so a refusal comes
        // from a count and not from a value.
        in.bands.assign(c.bands, 700.0f);
        in.emissivity.assign(c.emissivities, 0.9f);
        in.excitation_count = c.excitation;
        in.first_matrix.assign(c.first, 1.0f);
        in.second_matrix.assign(c.second, 1.0f);
        EXPECT_EQ(tarn::test::failure([&] { tarn::vulkan::check_turbid_observation_source_inputs(in); }), c.failure)
            << c.name;
    }
}

}  // namespace
