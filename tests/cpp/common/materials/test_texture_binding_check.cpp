/*
 * Exercises the function that turns raw integers and a float into a typed texture binding or
 * refuses them with a message. A table pairs argument sets with the expected message, an empty
 * string meaning acceptance, and a loop compares each with what the failure helper returns. One
 * accepted binding is then read back to check how the raw codes map to typed fields.
 */
#include "common/materials/texture_binding_check.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "../failure_message.h"

namespace {

using tarn::checked_texture_binding;
using tarn::test::failure;

TEST(TextureBindingCheck, RefusesTheFirstBrokenRule) {
    struct Case {
        int32_t material, quantity, resource, kind;
        float value;
        const char* message;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The table stores raw pointers into this string through c_str(), so it must outlive the cases
    // and stay unmodified.
    const std::string range = "spectral texture fallback must lie in [0, 1]";
    const std::vector<Case> cases = {
        {-1, 1, 0, 0, 0.0f, "texture binding references an invalid material or resource"},
        {0, 1, 2, 0, 0.0f, "texture binding references an invalid material or resource"},
        {0, 1, -1, 0, 0.0f, "texture binding references an invalid material or resource"},
        {0, 7, 0, 0, 0.0f, "texture binding quantity is not a Property parameter"},
        {0, 14, 0, 0, 0.0f, "texture binding quantity is not a Property parameter"},
        {0, 1, 0, 3, 0.0f, "texture fallback kind is invalid"},
        {0, 1, 0, 2, nan, "explicit texture fallback must be finite"},
        {0, 5, 0, 2, 0.0f, "temperature texture fallback must be positive"},
        {0, 1, 0, 2, 1.5f, range.c_str()},
        {0, 13, 0, 2, -0.1f, range.c_str()},
        {0, 11, 0, 2, 2.5f, range.c_str()},   // RPV k: [0, 2]
        {0, 12, 0, 2, 1.0f, range.c_str()},   // RPV theta: (-1, 1)
        {0, 12, 0, 2, -1.0f, range.c_str()},
        {0, 11, 0, 2, 1.5f, ""},
        {0, 12, 0, 2, -0.9f, ""},
        {0, 5, 0, 2, 300.0f, ""},
        {0, 6, 1, 1, 7.0f, ""},  // only explicit fallbacks are range-checked
        {5, 1, 0, 0, 0.0f, ""},  // material ids beyond the table are refused when compiling
    };
    // The last argument is 2 for each case, so resource 1 is accepted and resource 2 is refused.
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { checked_texture_binding(c.material, c.quantity, c.resource, c.kind, c.value, 2); }),
                  c.message)
            << c.material << " " << c.quantity << " " << c.resource << " " << c.kind << " " << c.value;
    }
    // Codes 12 and 2 must come back as RpvTheta and Explicit, and 0.5 lies inside the open range
    // (-1, 1).
    const tarn::MaterialTextureBinding b = checked_texture_binding(3, 12, 1, 2, 0.5f, 2);
    EXPECT_EQ(b.material_id, 3);
    EXPECT_EQ(b.quantity, tarn::FieldQuantity::RpvTheta);
    EXPECT_EQ(b.resource_id, 1);
    EXPECT_EQ(b.fallback_kind, tarn::TextureFallbackKind::Explicit);
    EXPECT_EQ(b.fallback_value, 0.5f);
}

}  // namespace
