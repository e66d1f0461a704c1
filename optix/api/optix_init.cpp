/*
 * Loads the OptiX library, has it fill the process-wide function table for the interface version
 * of the build's declarations, and turns failure codes into advice. That version's row is found at
 * compile time and supplies the SDK name and driver branch for the messages. optix_init has to
 * return 0 before other OptiX calls are made, since they go through the table.
 */
#include "optix/api/optix_init.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "optix/api/optix_abi_versions.h"
#include "optix/api/optix_api.h"

#if defined(TARN_OPTIX_SDK)
#include <optix_function_table_definition.h>
#else
// The one definition behind the header's extern declaration. The braces zero it, so its entries
// are null until a query fills them.
OptixFunctionTable OPTIX_FUNCTION_TABLE_SYMBOL{};
#endif

namespace tarn::optix {
namespace {

// The interface version of the declarations the build was made with (the
// SDK's own in a build against one), and the entry point's signature.
constexpr int kInterfaceVersion = OPTIX_ABI_VERSION;
constexpr int kInterfaceRow = optix_abi_row(kInterfaceVersion);
// Stops the build on -1, which would otherwise index before the table in the next line. Version
// 118 gives row 1.
static_assert(kInterfaceRow >= 0, "the OptiX declarations are of an interface the module is not written for");
constexpr const OptixAbiVersion* kInterface = &kOptixAbiVersions[kInterfaceRow];
using QueryFunctionTable = OptixResult (*)(int version, unsigned int option_count, void* option_keys,
                                           const void** option_values, void* table, std::size_t table_bytes);

// The oldest driver branch of the CUDA runtime the module is linked with.
constexpr int kCudaRuntimeDriverBranch = 580;

}  // namespace

std::string required_driver_branch() {
    // The + 1 skips the leading R, so atoi reads 590; from the R itself it would return 0.
    const int optix_branch = std::atoi(kInterface->driver + 1);  // "R590"
    // The larger branch wins: interface 105 needs 570, which the CUDA runtime raises to R580,
    // while interface 118 gives R590.
    return "R" + std::to_string(optix_branch > kCudaRuntimeDriverBranch ? optix_branch : kCudaRuntimeDriverBranch);
}

int optix_init() {
    // Cleared first, so a return before the query leaves both null instead of keeping entries from
    // an earlier call.
    OPTIX_FUNCTION_TABLE_SYMBOL.optixGetErrorName = nullptr;
    OPTIX_FUNCTION_TABLE_SYMBOL.optixGetErrorString = nullptr;
    void* library = dlopen("libnvoptix.so.1", RTLD_NOW);
    if (library == nullptr) return OPTIX_ERROR_LIBRARY_NOT_FOUND;
#if !defined(TARN_OPTIX_SDK)
    // Checked before the query, because another library would fill the table by a layout that
    // differs from ours.
    if (dlsym(library, TARN_OPTIX_TEST_LIBRARY_MARKER) == nullptr) return OPTIX_ERROR_ENTRY_SYMBOL_NOT_FOUND;
#endif
    void* entry = dlsym(library, "optixQueryFunctionTable");
    if (entry == nullptr) return OPTIX_ERROR_ENTRY_SYMBOL_NOT_FOUND;
    const auto query = reinterpret_cast<QueryFunctionTable>(entry);
    // No options are passed, hence the zero count and null arrays. The byte size goes with the
    // version so that the library can refuse a table of another size (7802).
    return query(kInterfaceVersion, 0, nullptr, nullptr, &OPTIX_FUNCTION_TABLE_SYMBOL,
                 sizeof(OPTIX_FUNCTION_TABLE_SYMBOL));
}

std::string optix_init_advice(int result) {
    const std::string sdk = std::string("OptiX ") + kInterface->name;
    const std::string driver = required_driver_branch() + "+";
    // The case numbers are the OptixResult values. Codes without a case, such as 7001, 7803 and
    // also 0, get the default text, so this is meant for failures only.
    switch (result) {
        case 7052: return "OPTIX_ERROR_CUDA_NOT_INITIALIZED — CUDA context not ready.";
        case 7400:
            return "OPTIX_ERROR_NOT_COMPATIBLE — driver does not support OptiX. Install/update the NVIDIA display "
                   "driver.";
        case 7801:
            return "OPTIX_ERROR_UNSUPPORTED_ABI_VERSION — driver does not support the " + sdk + " ABI (" +
                   std::to_string(kInterface->abi) + "). Update to the latest NVIDIA driver (" + driver + ").";
        case 7802:
            return "OPTIX_ERROR_FUNCTION_TABLE_SIZE_MISMATCH — driver/SDK ABI mismatch. Update to the latest NVIDIA "
                   "driver (" + driver + ").";
        case 7804:
            return "OPTIX_ERROR_LIBRARY_NOT_FOUND — libnvoptix.so.1 not found. Reinstall the NVIDIA display driver "
                   "(not just CUDA).";
        case 7805:
            return "OPTIX_ERROR_ENTRY_SYMBOL_NOT_FOUND — driver is too old for the " + sdk +
                   " SDK this build was compiled against. Update to the latest NVIDIA Studio/Game Ready driver (" +
                   driver + ").";
        default: return "(unrecognized OptiX init error code)";
    }
}

std::string optix_init_failure(int result) {
    return "Failed to initialize OptiX (code " + std::to_string(result) + "): " + optix_init_advice(result);
}

}  // namespace tarn::optix
