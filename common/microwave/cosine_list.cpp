/*
 * Accepts a view by its dimension count alone, so an empty one-dimensional list yields 0.
 */
#include "common/microwave/cosine_list.h"

#include <stdexcept>

namespace tarn::microwave {

std::size_t checked_cosine_count(const FloatArrayView& cosines) {
    if (cosines.ndim != 1) throw std::invalid_argument("cosines must be a 1D array");
    return cosines.size;
}

}  // namespace tarn::microwave
