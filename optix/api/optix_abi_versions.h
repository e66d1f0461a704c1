#pragma once
// The OptiX SDKs the module is written for: each SDK's interface (ABI)
// version, the SDK version as its optix.h states it, and the oldest NVIDIA
// driver branch that offers that interface. A build against an SDK asks the
// driver for that SDK's interface version; the configuration refuses an SDK
// of another version (cmake/TarnOptixSdk.cmake reads the rows below, one per
// line, so they keep this form).

namespace tarn::optix {

struct OptixAbiVersion {
    int abi;             // OPTIX_ABI_VERSION
    int sdk;             // OPTIX_VERSION of the SDK's first release with it
    const char* name;    // the SDK version, "9.1"
    const char* driver;  // the oldest driver branch, "R590"
};

inline constexpr OptixAbiVersion kOptixAbiVersions[] = {
    {105, 90000, "9.0", "R570"},
    {118, 90100, "9.1", "R590"},
};

// The index of an interface version's row, or -1. (An index, not a row
// pointer: the sanitizer builds cannot compare pointers into the table at
// compile time.)
constexpr int optix_abi_row(int abi) {
    for (int k = 0; k < static_cast<int>(sizeof(kOptixAbiVersions) / sizeof(kOptixAbiVersions[0])); ++k) {
        if (kOptixAbiVersions[k].abi == abi) return k;
    }
    return -1;
}

}  // namespace tarn::optix
