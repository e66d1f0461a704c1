/*
 * Turns one argument at a time into either silent acceptance or an exception whose text begins
 * with the argument's name. Range, list, direction, transform and optics refusals go through
 * throw_bad_value as std::invalid_argument, while a bad index, a 64-bit overflow and an oversized
 * buffer each have an exception type of their own. Comparisons on floating-point input are written
 * so that NaN fails them. Sizes follow a path: checked_product or checked_sum forms a count
 * without wrapping, then require_allocation turns it into bytes and holds it against the machine's
 * memory.
 */
#include "common/validation/value_rules.h"

#include <unistd.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "common/scene/table_entry.h"
#include "common/validation/named_values.h"

namespace tarn::backend {
namespace {

bool finite_within(double v, double bound) { return std::fabs(v) <= bound; }  // false for NaN

// An open side is recognised by equality with its constant, so a caller must pass kNoLowerBound or
// kNoUpperBound itself to get the shorter wording.
std::string range_rule(double lo, double hi) {
    if (lo == kNoLowerBound && hi == kNoUpperBound) return " must be finite";
    if (lo == kNoLowerBound) return " must be finite and <= " + number_text(hi);
    if (hi == kNoUpperBound) return " must be finite and >= " + number_text(lo);
    return " must be in [" + number_text(lo) + ", " + number_text(hi) + "]";
}

// NaN fails the first comparison; isfinite also refuses an infinity that an open bound might let
// through.
bool within(double v, double lo, double hi) { return v >= lo && v <= hi && std::isfinite(v); }

const std::string kWorldRule = " must be finite and within +-" + number_text(kMaxWorldCoordinate);

}  // namespace

void throw_bad_value(const std::string& name, const std::string& rule) { throw std::invalid_argument(name + rule); }

void require_in_range(const char* name, double value, double lo, double hi) {
    if (!within(value, lo, hi)) throw_bad_value(name, range_rule(lo, hi));
}

// Each float is widened to double before it is compared, so a bound is met exactly: 0.1f widens to
// about 0.1000000015 and would fail an upper bound of 0.1. Stops at the first bad entry; a count
// of 0 reads nothing and passes.
void require_all_in_range(const char* name, const float* values, std::size_t count, double lo, double hi) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!within(values[i], lo, hi)) {
            throw_bad_value(name, range_rule(lo, hi) + " (entry " + std::to_string(i) + " is " +
                                      number_text(values[i]) + ")");
        }
    }
}

void require_positive(const char* name, double value) {
    if (!(value > 0.0) || !std::isfinite(value)) throw_bad_value(name, " must be finite and positive");
}

void require_all_positive(const char* name, const float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!(values[i] > 0.0f) || !std::isfinite(values[i]))
            throw_bad_value(name, " must be finite and positive (entry " + std::to_string(i) + " is " +
                                      number_text(values[i]) + ")");
    }
}

void require_at_least(const char* name, int64_t value, int64_t minimum) {
    if (value < minimum) throw_bad_value(name, " must be at least " + std::to_string(minimum));
}

// The list for the message grows during the search and is complete only when nothing matched:
// value 2 against {1, 3} ends in "must be one of 1, 3 (got 2)".
void require_one_of(const char* name, int64_t value, std::initializer_list<int64_t> allowed) {
    std::string list;
    for (const int64_t a : allowed) {
        if (a == value) return;
        list += (list.empty() ? "" : ", ") + std::to_string(a);
    }
    throw_bad_value(name, " must be one of " + list + " (got " + std::to_string(value) + ")");
}

void require_index(const char* name, int64_t id, int64_t count) {
    if (!table_has_entry(id, count)) {
        // std::out_of_range is not a std::invalid_argument, so a handler for the other refusals
        // here does not catch this one.
        throw std::out_of_range(std::string(name) + " " + std::to_string(id) + " is outside [0, " +
                                std::to_string(count) + ")");
    }
}

// The count is of floats, not points: n points take 3 * n.
void require_world_coordinates(const char* name, const float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!finite_within(values[i], kMaxWorldCoordinate)) throw_bad_value(name, kWorldRule);
    }
}

void require_world_point(const char* name, const float3& p) {
    const float v[3] = {p.x, p.y, p.z};
    require_world_coordinates(name, v, 3);
}

void require_direction(const char* name, const float3& d) {
    // Squared in double because a float square loses small and large components: 1e-30 would
    // become 0 and 1e30 infinity.
    const double x = d.x, y = d.y, z = d.z;
    const double length = std::sqrt(x * x + y * y + z * z);
    const bool usable = finite_within(x, kMaxDirectionComponent) && finite_within(y, kMaxDirectionComponent) &&
                        finite_within(z, kMaxDirectionComponent) && length >= 1.0 / kMaxDirectionComponent;
    if (!usable) throw_bad_value(name, " must be a finite non-zero vector");
}

// Reads 12 floats as three rows of four, with the translation last in each row.
void require_affine_transform(const char* name, const float* m) {
    for (int k = 0; k < 12; ++k) {
        if (!std::isfinite(m[k])) throw_bad_value(name, " contains a non-finite value");
    }
    const float t[3] = {m[3], m[7], m[11]};
    for (const float v : t) {
        if (!finite_within(v, kMaxWorldCoordinate)) throw_bad_value(name, " translation" + kWorldRule);
    }
    // Inverse of the linear part by cofactors, in double.
    const double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    // Laid out as the transposed cofactors, so cof[k] / det is entry k of the inverse in the same
    // row order as linear. A uniform scale of 0.5 has cof[0] = 0.25 and det = 0.125, giving 2.
    const double cof[9] = {e * i - f * h, c * h - b * i, b * f - c * e, f * g - d * i, a * i - c * g,
                           c * d - a * f, d * h - e * g, b * g - a * h, a * e - b * d};
    const double det = a * cof[0] + b * cof[3] + c * cof[6];
    const double linear[9] = {a, b, c, d, e, f, g, h, i};
    // Single precision cannot hold 1e-6 exactly: a scale written as 1e-6 passes.
    constexpr double kScaleBound = kMaxInverseTransformEntry * (1.0 + 1e-6);
    // The determinant is tested only for zero, since a small uniform scale makes it tiny (1e-3
    // gives 1e-9) while still being invertible. This must come before the loop, which divides by
    // it.
    bool usable = std::isfinite(det) && det != 0.0;
    // Bounding the entries themselves limits large scales; bounding those of the inverse limits
    // small ones.
    for (int k = 0; k < 9 && usable; ++k)
        usable = finite_within(linear[k], kScaleBound) && finite_within(cof[k] / det, kScaleBound);
    if (!usable) {
        throw_bad_value(name, " must have an invertible linear part (no scale below " +
                                  number_text(1.0 / kMaxInverseTransformEntry) + " or above " +
                                  number_text(kMaxInverseTransformEntry) + ")");
    }
}

void require_ray_interval(float t_min, float t_max) {
    if (!(t_min >= 0.0f) || !std::isfinite(t_min)) throw_bad_value("t_min", " must be finite and >= 0");
    // An infinite t_max passes, as does one equal to t_min; NaN does not.
    if (!(t_max >= t_min)) throw_bad_value("t_max", " must be at least t_min");
}

void require_diffuse_optics(const char* name, float reflectance, float back_reflectance, float transmittance,
                            bool rescaled, const char* advice) {
    const float v[3] = {reflectance, back_reflectance, transmittance};
    for (const float x : v) {
        if (rescaled && !(x >= 0.0f && std::isfinite(x)))
            throw_bad_value(name, " reflectance and transmittance must be finite and >= 0");
        if (!rescaled && !(x >= 0.0f && x <= 1.0f)) {
            // Only a finite, non-negative value is one that rescaling would take.
            const bool rescalable = x >= 0.0f && std::isfinite(x);
            // 1.5 gets the advice, -0.5 or NaN does not. The advice is appended to a std::string,
            // so it must be a valid C string, empty if there is none.
            throw_bad_value(name, std::string(" reflectance and transmittance must each be in [0, 1]") +
                                      (rescalable ? advice : ""));
        }
    }
    // Values to be rescaled may exceed 1 alone or in sum, so the sum rule does not apply.
    if (rescaled) return;
    // Each side shares the one transmittance and is held to the limit separately: 0.6 reflected
    // with 0.5 transmitted is refused.
    if (reflectance + transmittance > 1.0f || back_reflectance + transmittance > 1.0f)
        throw_bad_value(name, std::string(" reflectance plus transmittance must be at most 1") + advice);
}

// Answers instead of throwing, and uses kLeafOpticsSumLimit for the sums. No value needs its own
// upper bound, because the other term of its sum is not negative.
bool conserves_leaf_energy(float reflectance, float back_reflectance, float transmittance) noexcept {
    const auto at_least_zero = [](float v) { return v >= 0.0f && std::isfinite(v); };
    return at_least_zero(reflectance) && at_least_zero(back_reflectance) && at_least_zero(transmittance) &&
           reflectance + transmittance <= kLeafOpticsSumLimit &&
           back_reflectance + transmittance <= kLeafOpticsSumLimit;
}

uint64_t physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    // If the system cannot tell, the limit becomes the largest 64-bit value and require_allocation
    // refuses only on overflow.
    if (pages <= 0 || page_size <= 0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

uint64_t checked_product(const char* name, std::initializer_list<uint64_t> factors) {
    // Zeros are looked for first so that the order of factors does not matter: {2^40, 2^40, 0} is
    // 0, not an overflow.
    for (const uint64_t f : factors) {
        if (f == 0) return 0;
    }
    uint64_t product = 1;
    for (const uint64_t f : factors) {
        if (f != 0 && product > std::numeric_limits<uint64_t>::max() / f)
            throw std::overflow_error(std::string(name) + " overflows 64 bits");
        product *= f;
    }
    return product;
}

uint64_t checked_sum(const char* name, std::initializer_list<uint64_t> terms) {
    uint64_t sum = 0;
    for (const uint64_t t : terms) {
        // The sum never exceeds the maximum, so this subtraction cannot wrap, whereas testing sum
        // + t afterwards could miss the overflow.
        if (t > std::numeric_limits<uint64_t>::max() - sum) throw std::overflow_error(std::string(name) + " overflows 64 bits");
        sum += t;
    }
    return sum;
}

uint64_t require_allocation(const char* name, uint64_t count, uint64_t element_bytes) {
    if (element_bytes != 0 && count > std::numeric_limits<uint64_t>::max() / element_bytes)
        throw std::overflow_error(std::string(name) + " size overflows 64 bits");
    const uint64_t bytes = count * element_bytes;
    const uint64_t limit = physical_memory_bytes();
    // The limit is the installed memory, not what is free, so passing does not promise that the
    // allocation succeeds. For example, 80,000,000 floats come to 320,000,000 bytes, and a size
    // equal to the limit passes.
    if (bytes > limit) {
        throw AllocationRefused(std::string(name) + " needs " + std::to_string(bytes) +
                                " bytes, more than the machine's " + std::to_string(limit) + " bytes of memory");
    }
    return bytes;
}

}  // namespace tarn::backend
