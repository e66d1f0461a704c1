#pragma once
// The OptiX host interface as this module calls it: every call goes through
// the process-wide function table that optix_init fills from the OptiX
// library. With TARN_OPTIX_SDK (a build against an SDK) the SDK's own
// declarations are used; otherwise the few declarations below, which hold
// only what the module calls. Such a build opens only the project's own test
// library (optix_init refuses any other), since its table layout is ours.

#if defined(TARN_OPTIX_SDK)
#include <optix.h>
#include <optix_stubs.h>
#else

#include <cstddef>

extern "C" {

typedef enum OptixResult {
    OPTIX_SUCCESS = 0,
    OPTIX_ERROR_INVALID_VALUE = 7001,
    OPTIX_ERROR_CUDA_NOT_INITIALIZED = 7052,
    OPTIX_ERROR_NOT_COMPATIBLE = 7400,
    OPTIX_ERROR_UNSUPPORTED_ABI_VERSION = 7801,
    OPTIX_ERROR_FUNCTION_TABLE_SIZE_MISMATCH = 7802,
    OPTIX_ERROR_INVALID_ENTRY_FUNCTION_OPTIONS = 7803,
    OPTIX_ERROR_LIBRARY_NOT_FOUND = 7804,
    OPTIX_ERROR_ENTRY_SYMBOL_NOT_FOUND = 7805,
} OptixResult;

typedef struct CUctx_st* CUcontext;
typedef struct OptixDeviceContext_t* OptixDeviceContext;

typedef void (*OptixLogCallback)(unsigned int level, const char* tag, const char* message, void* cbdata);

typedef enum OptixDeviceContextValidationMode {
    OPTIX_DEVICE_CONTEXT_VALIDATION_MODE_OFF = 0,
} OptixDeviceContextValidationMode;

typedef struct OptixDeviceContextOptions {
    OptixLogCallback logCallbackFunction;
    void* logCallbackData;
    int logCallbackLevel;
    OptixDeviceContextValidationMode validationMode;
} OptixDeviceContextOptions;

// Interface version the table is asked for, and its size in bytes.
#define OPTIX_ABI_VERSION 118
#define TARN_OPTIX_FUNCTION_TABLE_BYTES 480

typedef struct OptixFunctionTable {
    const char* (*optixGetErrorName)(OptixResult result);
    const char* (*optixGetErrorString)(OptixResult result);
    OptixResult (*optixDeviceContextCreate)(CUcontext cuda_context, const OptixDeviceContextOptions* options,
                                            OptixDeviceContext* context);
    OptixResult (*optixDeviceContextDestroy)(OptixDeviceContext context);
    OptixResult (*optixDeviceContextSetCacheEnabled)(OptixDeviceContext context, int enabled);
    OptixResult (*optixDeviceContextSetCacheLocation)(OptixDeviceContext context, const char* location);
    OptixResult (*optixDeviceContextGetCacheEnabled)(OptixDeviceContext context, int* enabled);
    OptixResult (*optixDeviceContextGetCacheLocation)(OptixDeviceContext context, char* location,
                                                      std::size_t location_size);
    OptixResult (*optixDeviceContextGetCacheDatabaseSizes)(OptixDeviceContext context, std::size_t* low_water_mark,
                                                           std::size_t* high_water_mark);
    // Entries the module does not call yet, keeping the table's size.
    void* reserved[TARN_OPTIX_FUNCTION_TABLE_BYTES / sizeof(void*) - 9];
} OptixFunctionTable;

}  // extern "C"

static_assert(sizeof(OptixFunctionTable) == TARN_OPTIX_FUNCTION_TABLE_BYTES);

// The process-wide table (defined in optix_init.cpp).
extern OptixFunctionTable g_optixFunctionTable;

inline const char* optixGetErrorName(OptixResult result) { return g_optixFunctionTable.optixGetErrorName(result); }
inline const char* optixGetErrorString(OptixResult result) {
    return g_optixFunctionTable.optixGetErrorString(result);
}
inline OptixResult optixDeviceContextCreate(CUcontext cuda_context, const OptixDeviceContextOptions* options,
                                            OptixDeviceContext* context) {
    return g_optixFunctionTable.optixDeviceContextCreate(cuda_context, options, context);
}
inline OptixResult optixDeviceContextDestroy(OptixDeviceContext context) {
    return g_optixFunctionTable.optixDeviceContextDestroy(context);
}
inline OptixResult optixDeviceContextSetCacheEnabled(OptixDeviceContext context, int enabled) {
    return g_optixFunctionTable.optixDeviceContextSetCacheEnabled(context, enabled);
}
inline OptixResult optixDeviceContextSetCacheLocation(OptixDeviceContext context, const char* location) {
    return g_optixFunctionTable.optixDeviceContextSetCacheLocation(context, location);
}
inline OptixResult optixDeviceContextGetCacheEnabled(OptixDeviceContext context, int* enabled) {
    return g_optixFunctionTable.optixDeviceContextGetCacheEnabled(context, enabled);
}
inline OptixResult optixDeviceContextGetCacheLocation(OptixDeviceContext context, char* location,
                                                      std::size_t location_size) {
    return g_optixFunctionTable.optixDeviceContextGetCacheLocation(context, location, location_size);
}
inline OptixResult optixDeviceContextGetCacheDatabaseSizes(OptixDeviceContext context, std::size_t* low_water_mark,
                                                           std::size_t* high_water_mark) {
    return g_optixFunctionTable.optixDeviceContextGetCacheDatabaseSizes(context, low_water_mark, high_water_mark);
}

// Exported by the project's test library only: a build with these
// declarations opens no other OptiX library.
#define TARN_OPTIX_TEST_LIBRARY_MARKER "tarnOptixTestLibrary"

#endif
