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

// Whether the module is written for an interface version. (An int test:
// the sanitizer builds cannot compare the row pointers below at compile
// time.)
constexpr bool optix_abi_supported(int abi) {
    for (const OptixAbiVersion& v : kOptixAbiVersions) {
        if (v.abi == abi) return true;
    }
    return false;
}

// The row of an interface version, or null.
constexpr const OptixAbiVersion* optix_abi_version(int abi) {
    for (const OptixAbiVersion& v : kOptixAbiVersions) {
        if (v.abi == abi) return &v;
    }
    return nullptr;
}

}  // namespace tarn::optix
