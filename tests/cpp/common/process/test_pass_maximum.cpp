// The pass maximum of the coupled processes: NaN never counts, infinity
// does, negative values never raise it from 0; the sequential form and the
// device form (a maximum over the values that count) agree in every order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "common/process/pass_maximum.h"

namespace {

using tarn::backend::counts_toward_pass_maximum;
using tarn::backend::raise_pass_maximum;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(PassMaximum, LeavesNaNOutInAnyOrder) {
    const struct {
        std::vector<float> values;
        float largest;
    } rows[] = {
        {{1.5f, kNaN, 0.25f}, 1.5f}, {{kNaN}, 0.0f},          {{-kNaN, 2.0f}, 2.0f},
        {{kInf, kNaN, 2.0f}, kInf},  {{-3.0f, -0.0f}, 0.0f}, {{}, 0.0f},
    };
    // Permutations walked in the order of the bit patterns, NaN included.
    const auto by_bits = [](float a, float b) {
        uint32_t x = 0, y = 0;
        std::memcpy(&x, &a, sizeof x);
        std::memcpy(&y, &b, sizeof y);
        return x < y;
    };
    for (const auto& row : rows) {
        std::vector<float> values = row.values;
        std::sort(values.begin(), values.end(), by_bits);
        do {
            float sequential = 0.0f, device = 0.0f;
            for (const float v : values) {
                raise_pass_maximum(sequential, v);
                if (counts_toward_pass_maximum(v)) device = std::max(device, v);
            }
            EXPECT_EQ(sequential, row.largest);
            EXPECT_EQ(device, row.largest);
        } while (std::next_permutation(values.begin(), values.end(), by_bits));
    }
}

}  // namespace
