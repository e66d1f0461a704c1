#pragma once
// Source identity of the native field programs built into the CPU module,
// passed by every CPU executor that runs the field-program contract. It names
// this generation of the native programs: it is the SHA-256 of the text
// "tarn native field programs: CPU contract generation 1" and is replaced by
// the digest of a new such text whenever the meaning of a native program
// changes, so results can be traced to the generation that made them.

namespace tarn::backend {

inline constexpr const char kCpuNativeProgramSourceSha256[] =
    "db0d5a7e63d7eb99ecb8a1e1bae7b5b2679a6d040d627f432e8f3692db3428fe";

// Program key capacity written by every CPU executor.
inline constexpr int kCpuNativeProgramCapacity = 2500;

}  // namespace tarn::backend
