#pragma once
// SHA-256 (FIPS 180-4) of a byte sequence, written as 64 lowercase
// hexadecimal digits. The one hasher behind every artifact identity of the
// modules (shader files, kernel files, pinned kernels).

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn::backend {

std::string sha256_hex(const void* data, std::size_t size);

inline std::string sha256_hex(std::string_view bytes) { return sha256_hex(bytes.data(), bytes.size()); }

}  // namespace tarn::backend
