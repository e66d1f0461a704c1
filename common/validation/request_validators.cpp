/*
 * Words and throws the refusals of the inline checks: each routine hands its fixed tail to one
 * helper, which joins it to the caller's name.
 */
#include "common/validation/request_validators.h"

#include <stdexcept>
#include <string>

namespace tarn::backend::detail {
namespace {

[[noreturn]] void fail(const char* name, const char* tail) {
    // A null name becomes an empty one, since building a std::string from a null pointer is
    // undefined; the message is then the tail alone.
    std::string message(name != nullptr ? name : "");
    message += tail;
    throw std::invalid_argument(message);
}

}  // namespace

void throw_size_overflow(const char* name) { fail(name, " size overflows size_t"); }
void throw_exceeds_native_indexing(const char* name) { fail(name, " exceeds native device indexing"); }
void throw_must_be_nonzero(const char* name) { fail(name, " must be non-zero"); }
void throw_mismatch(const char* name) { fail(name, " mismatch"); }
void throw_buffer_length_mismatch(const char* name) { fail(name, " buffer length mismatch"); }
void throw_offsets_do_not_span(const char* name) { fail(name, " offsets must span the referenced buffer"); }
void throw_offsets_non_monotonic(const char* name) { fail(name, " offsets are non-monotonic or out of range"); }
void throw_non_finite(const char* name) { fail(name, " contains a non-finite value"); }

}  // namespace tarn::backend::detail
