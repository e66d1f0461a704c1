#pragma once
// The frequency of a microwave evaluation or simulation: every model reads
// it through wavenumbers and permittivities, where a non-finite or
// non-positive value gives no error, only meaningless or NaN results.

namespace tarn::microwave {

// std::invalid_argument "microwave frequency must be finite and positive".
void require_microwave_frequency(float frequency);

}  // namespace tarn::microwave
