#pragma once
// Length and value checks of a request view's per-element float buffers, for
// views whose rule is that each buffer is tested completely (its length, then
// its values) before the next one.

#include <cstddef>
#include <cstdint>

#include "common/process/request_buffer.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {

struct NamedFloatBuffer {
    const RequestBuffer<float>* buffer;
    const char* name;
};

template <std::size_t N>
void require_finite_element_buffers(const NamedFloatBuffer (&buffers)[N], uint64_t n) {
    for (const NamedFloatBuffer& b : buffers) {
        require_buffer(b.buffer->data, b.buffer->count, n, b.name);
        require_finite(b.buffer->data, b.buffer->count, b.name);
    }
}

}  // namespace tarn::backend
