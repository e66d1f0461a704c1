/*
 * Pins down which inputs the request validators accept and the exact text they fail with. The
 * first test runs a table of small closures through failure() and compares the message, an empty
 * one meaning that the check passed. The other two cover the size products, where the order of the
 * factors and the last value that fits in 64 bits matter. The texts are compared in full, so
 * rewording a validator means editing the table too.
 */
#include "common/validation/request_validators.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "../failure_message.h"

namespace {

using namespace tarn::backend;
using tarn::test::failure;

TEST(RequestValidators, PassOrFailWithTheNameAndFixedTail) {
    // Read as offsets, entry k to entry k + 1 is one group: sizes 2, 0 and 3 over a buffer of 5.
    // The repeated 2 is a legal empty group.
    const std::vector<uint64_t> spans = {0, 2, 2, 5};
    const std::vector<uint64_t> shifted = {1, 5};
    // Starts at 0 and ends at 5, so the test of the two ends passes and just the step from 3 back
    // to 2 is left to catch.
    const std::vector<uint64_t> backwards = {0, 3, 2, 5};
    // Ends at 4 as a buffer of 4 requires, yet the 6 inside points past it; checking the ends
    // alone would let it through.
    const std::vector<uint64_t> overshoot = {0, 6, 4};
    const std::vector<uint64_t> single = {0};
    const float inf = std::numeric_limits<float>::infinity();
    // Named variables, because require_finite takes a pointer and the cases below pass the address
    // of a single value.
    const float minus_inf = -inf;
    const float nan = std::nanf("");
    // The largest finite floats of both signs: a limit test that used >= in place of > would
    // refuse them.
    const std::vector<float> finite = {3.4028235e38f, -3.4028235e38f, 0.0f};
    const std::vector<float> with_inf = {1.0f, 2.0f, inf};
    struct Case {
        const char* what;
        std::function<void()> check;
        std::string message;
    };
    // The closures capture the vectors above by reference, so those have to outlive the loop. For
    // validate_offsets the order of checks shows in the messages: `backwards` with lengths 4 and 3
    // and a buffer of 99 breaks the length, end and order rules at once, and the length is
    // reported. require_buffer and require_buffer_length differ on a null pointer with zero
    // elements, which the first refuses and the second accepts; both refuse 3 elements where 4 are
    // expected.
    const std::vector<Case> cases = {
        {"index at INT32_MAX", [] { require_native_index(2147483647ull, "sample count"); }, ""},
        {"index past INT32_MAX", [] { require_native_index(2147483648ull, "sample count"); },
         "sample count exceeds native device indexing"},
        {"index far past", [] { require_native_index(~0ull, "n"); }, "n exceeds native device indexing"},
        {"zero id", [] { require_nonzero(0, "state token id"); }, "state token id must be non-zero"},
        {"non-zero id", [] { require_nonzero(1, "state token id"); }, ""},
        {"equal large values", [] { require_match(~0ull, ~0ull, "workflow revision"); }, ""},
        {"different values", [] { require_match(1, 2, "workflow revision"); }, "workflow revision mismatch"},
        {"empty table, null pointer", [] { validate_offsets(nullptr, 0, 0, 7, "g"); }, ""},
        {"single zero offset", [&] { validate_offsets(single.data(), 1, 1, 0, "g"); }, ""},
        {"empty group inside", [&] { validate_offsets(spans.data(), 4, 4, 5, "g"); }, ""},
        {"length mismatch before anything else", [&] { validate_offsets(backwards.data(), 4, 3, 99, "Turbid component"); },
         "Turbid component buffer length mismatch"},
        {"null pointer with entries", [] { validate_offsets(nullptr, 2, 2, 5, "g"); }, "g buffer length mismatch"},
        {"does not start at 0", [&] { validate_offsets(shifted.data(), 2, 2, 5, "g"); },
         "g offsets must span the referenced buffer"},
        {"does not end at the buffer", [&] { validate_offsets(spans.data(), 4, 4, 6, "g"); },
         "g offsets must span the referenced buffer"},
        {"decreasing", [&] { validate_offsets(backwards.data(), 4, 4, 5, "aggregation group sample"); },
         "aggregation group sample offsets are non-monotonic or out of range"},
        {"inner offset past the buffer", [&] { validate_offsets(overshoot.data(), 3, 3, 4, "g"); },
         "g offsets are non-monotonic or out of range"},
        {"+inf", [&] { require_finite_scalar("leaf area", inf); }, "leaf area contains a non-finite value"},
        {"-inf", [&] { require_finite_scalar("leaf area", -inf); }, "leaf area contains a non-finite value"},
        {"NaN", [] { require_finite_scalar("leaf area", std::nanf("")); }, "leaf area contains a non-finite value"},
        {"FLT_MAX", [] { require_finite_scalar("leaf area", FLT_MAX); }, ""},
        {"-FLT_MAX", [] { require_finite_scalar("leaf area", -FLT_MAX); }, ""},
        {"empty null buffer that must exist", [] { require_buffer(nullptr, 0, 0, "apar"); },
         "apar buffer length mismatch"},
        {"empty null buffer that may be absent", [] { require_buffer_length(nullptr, 0, 0, "apar"); }, ""},
        {"one null element", [] { require_buffer_length(nullptr, 1, 1, "apar"); }, "apar buffer length mismatch"},
        {"short buffer", [&] { require_buffer(spans.data(), 3, 4, "apar"); }, "apar buffer length mismatch"},
        {"short buffer that may be absent", [&] { require_buffer_length(spans.data(), 3, 4, "apar"); },
         "apar buffer length mismatch"},
        {"buffer of the expected length", [&] { require_buffer(spans.data(), 4, 4, "apar"); }, ""},
        {"finite values up to FLT_MAX", [&] { require_finite(finite.data(), 3, "weights"); }, ""},
        {"nothing to check", [] { require_finite(nullptr, 0, "weights"); }, ""},
        {"+inf after finite values", [&] { require_finite(with_inf.data(), 3, "weights"); },
         "weights contains a non-finite value"},
        {"-inf", [&] { require_finite(&minus_inf, 1, "weights"); }, "weights contains a non-finite value"},
        {"NaN", [&] { require_finite(&nan, 1, "weights"); }, "weights contains a non-finite value"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.check), c.message) << c.what;
}

TEST(RequestValidators, CheckedElementCountMultipliesUntilOverflow) {
    const uint64_t two32 = 1ull << 32;
    const std::vector<uint64_t> with_zero = {3, 0, 5};
    // 2^32 * 2^31 = 2^63, which still fits in 64 bits.
    const std::vector<uint64_t> largest = {two32, 1ull << 31};
    // The mathematical product is 0, but the running product overflows at the second factor,
    // before the zero is reached. With the zero first, as in the next vector, it stays 0 and
    // nothing fails.
    const std::vector<uint64_t> zero_after_overflow = {two32, two32, 0};
    const std::vector<uint64_t> zero_before_overflow = {0, two32, two32};

    // No factors give the empty product 1, as for a scalar's shape, and the null pointer is
    // accepted with a count of 0.
    EXPECT_EQ(checked_element_count(nullptr, 0, "shape"), 1u);
    EXPECT_EQ(checked_element_count(with_zero.data(), 3, "shape"), 0u);
    EXPECT_EQ(checked_element_count(largest.data(), 2, "shape"), 1ull << 63);
    EXPECT_EQ(checked_element_count(zero_before_overflow.data(), 3, "shape"), 0u);
    EXPECT_EQ(failure([&] { checked_element_count(zero_after_overflow.data(), 3, "spectral table"); }),
              "spectral table size overflows size_t");
}

TEST(RequestValidators, CheckedSizeProductsFailOnlyWhenTheProductOverflows) {
    // Two of these multiply to 2^64, one more than the largest 64-bit value.
    const uint64_t two32 = 1ull << 32;
    EXPECT_EQ(checked_size_product(two32, 1ull << 31, "samples"), 1ull << 63);
    // A zero factor has to be handled before any division by it: the usual overflow test, a > max
    // / b, would divide by zero.
    EXPECT_EQ(checked_size_product(~0ull, 0, "samples"), 0u);
    EXPECT_EQ(checked_size_product3(0, two32, two32, "field"), 0u);
    EXPECT_EQ(checked_size_product3(2, 3, 4, "field"), 24u);
    EXPECT_EQ(failure([&] { checked_size_product(two32, two32, "Turbid accepted samples"); }),
              "Turbid accepted samples size overflows size_t");
    // 2^32 * 2 = 2^33 still fits; the third factor takes it to 2^65, so checking just the first
    // product would miss this.
    EXPECT_EQ(failure([&] { checked_size_product3(two32, 2, two32, "Turbid spectral field"); }),
              "Turbid spectral field size overflows size_t");
}

}  // namespace
