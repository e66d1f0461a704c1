#include "embree/integrators/shared/cache_line_zeros.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using tarn::embree::CacheLineZeros;
using tarn::embree::kCacheLineBytes;

// Sums start on a cache line and at zero, small or large (large blocks come
// from fresh pages), and again after a reset of memory that was written.
TEST(CacheLineZeros, StartOnACacheLineAtZero) {
    for (const std::size_t n : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{300000}}) {
        CacheLineZeros<double> sums(n);
        ASSERT_EQ(sums.size(), n);
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(sums.data()) % kCacheLineBytes, 0u) << n;
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(sums[i], 0.0) << n << " " << i;
            for (std::size_t i = 0; i < n; ++i) sums[i] = 1.0 + static_cast<double>(i);
            sums.reset(n);
        }
    }
    CacheLineZeros<double> none(0);
    EXPECT_TRUE(none.empty());
}

}  // namespace
