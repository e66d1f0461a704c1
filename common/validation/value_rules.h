#pragma once
// Value rules that every entry of every backend applies where a value comes
// in, before it changes a scene or starts work: each family below is one
// function, and each failure names the argument and the rule it broke.
// Bad values are std::invalid_argument (Python ValueError), ids outside their
// table std::out_of_range (IndexError), sizes beyond what can be indexed
// std::overflow_error (OverflowError) and working sets beyond the machine's
// memory AllocationRefused (MemoryError).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "common/geometry/vector_types.h"

namespace tarn::backend {

// World coordinates (vertices, placed meshes, origins, camera and pulse
// positions) stay within this bound: far beyond any remote-sensing scene, and
// small enough that rays carried into an instance's own space stay inside the
// range ray tracers can traverse.
inline constexpr float kMaxWorldCoordinate = 1e9f;
// Instance and camera transforms: the inverse of the linear part may not
// magnify more than this (no scale below 1e-6).
inline constexpr double kMaxInverseTransformEntry = 1e6;
// Directions: components within this bound and a length at least its inverse,
// so that normalising them in single precision neither overflows nor divides
// by zero.
inline constexpr double kMaxDirectionComponent = 1e18;

// A value of `name` that the backend cannot honour; message = name + rule.
[[noreturn]] void throw_bad_value(const std::string& name, const std::string& rule);

// Bounds of a range that has none on that side: values only need to be finite.
inline constexpr double kNoUpperBound = std::numeric_limits<double>::infinity();
inline constexpr double kNoLowerBound = -std::numeric_limits<double>::infinity();

// Finite and within [lo, hi] (NaN fails): "<name> must be in [lo, hi]", or
// without one bound "<name> must be finite and >= lo" ("<= hi"), without
// either "<name> must be finite".
void require_in_range(const char* name, double value, double lo, double hi);
// Every value finite and within [lo, hi]; the message names the first bad one.
void require_all_in_range(const char* name, const float* values, std::size_t count, double lo, double hi);
// Finite and above 0: "<name> must be finite and positive".
void require_positive(const char* name, double value);
void require_all_positive(const char* name, const float* values, std::size_t count);
// A count, depth or size that must reach `minimum`: "<name> must be at least <minimum>".
void require_at_least(const char* name, int64_t value, int64_t minimum);
// An enumeration value from its table: "<name> must be one of 0, 1, ...".
void require_one_of(const char* name, int64_t value, std::initializer_list<int64_t> allowed);
// An identifier into a table of `count` entries (std::out_of_range):
// "<name> <id> is outside [0, <count>)".
void require_index(const char* name, int64_t id, int64_t count);

// Finite world coordinates within +-kMaxWorldCoordinate:
// "<name> must be finite and within +-1e9".
void require_world_coordinates(const char* name, const float* values, std::size_t count);
void require_world_point(const char* name, const float3& p);
// A finite direction of non-zero length: "<name> must be a finite non-zero vector".
void require_direction(const char* name, const float3& d);
// A row-major 3x4 affine transform: finite, translation within the world
// bound, a linear part with entries within kMaxInverseTransformEntry that can
// be inverted without magnifying beyond it (no scale below 1e-6 or above 1e6).
void require_affine_transform(const char* name, const float* m12);
// Ray distances: t_min finite and >= 0, t_max not NaN and >= t_min.
void require_ray_interval(float t_min, float t_max);
// Reflectance, back reflectance and transmittance of one band of an
// energy-conserving (diffuse) closure: each in [0, 1], and reflectance plus
// transmittance at most 1 on either side. A closure that rescales sums above
// 1 (`rescaled`) only needs finite, non-negative values. `advice` follows
// the refusal of optics that only a rescaling closure would take.
void require_diffuse_optics(const char* name, float reflectance, float back_reflectance, float transmittance,
                            bool rescaled, const char* advice = "");
// A leaf's optics of one band: each finite and >= 0, reflectance plus
// transmittance at most 1 on either side, with a margin that lets optics
// summing to 1 before rounding to single precision pass.
inline constexpr float kLeafOpticsSumLimit = 1.000001f;
bool conserves_leaf_energy(float reflectance, float back_reflectance, float transmittance) noexcept;

// The memory a working set may take: the machine's physical memory.
uint64_t physical_memory_bytes();

// MemoryError with a message naming the working set.
class AllocationRefused : public std::bad_alloc {
public:
    explicit AllocationRefused(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// The product (or sum) of caller sizes, in 64 bits: OverflowError naming
// `name` when it does not fit.
uint64_t checked_product(const char* name, std::initializer_list<uint64_t> factors);
uint64_t checked_sum(const char* name, std::initializer_list<uint64_t> terms);

// `count` elements of `element_bytes` each, as one working set of `name`:
// OverflowError when count * element_bytes does not fit 64 bits, MemoryError
// (AllocationRefused) beyond physical_memory_bytes(). Returns the byte count.
uint64_t require_allocation(const char* name, uint64_t count, uint64_t element_bytes);

}  // namespace tarn::backend
