#pragma once
// The OptiX function table of a build without an OptiX SDK, and the calls
// through it: our own layout, filled only by the project's test library.

#include <cstddef>

#include "optix/api/optix_types.h"

// Interface version the table is asked for, and its size in bytes.
#define OPTIX_ABI_VERSION 118
#define TARN_OPTIX_FUNCTION_TABLE_BYTES 480

// The entries the module calls, each typed by its parameter types alone,
// then the rest of the table, which the module never reads.
struct OptixFunctionTable {
    const char* (*optixGetErrorName)(OptixResult);
    const char* (*optixGetErrorString)(OptixResult);
    OptixResult (*optixDeviceContextCreate)(CUcontext, const OptixDeviceContextOptions*, OptixDeviceContext*);
    OptixResult (*optixDeviceContextDestroy)(OptixDeviceContext);
    OptixResult (*optixDeviceContextSetCacheEnabled)(OptixDeviceContext, int);
    OptixResult (*optixDeviceContextSetCacheLocation)(OptixDeviceContext, const char*);
    OptixResult (*optixDeviceContextGetCacheEnabled)(OptixDeviceContext, int*);
    OptixResult (*optixDeviceContextGetCacheLocation)(OptixDeviceContext, char*, std::size_t);
    OptixResult (*optixDeviceContextGetCacheDatabaseSizes)(OptixDeviceContext, std::size_t*, std::size_t*);
    OptixResult (*optixModuleCreateWithTasks)(OptixDeviceContext, const OptixModuleCompileOptions*,
                                              const OptixPipelineCompileOptions*, const char*, std::size_t, char*,
                                              std::size_t*, OptixModule*, OptixTask*);
    OptixResult (*optixModuleGetCompilationState)(OptixModule, OptixModuleCompileState*);
    OptixResult (*optixModuleDestroy)(OptixModule);
    OptixResult (*optixTaskExecute)(OptixTask, OptixTask*, unsigned int, unsigned int*);
    OptixResult (*optixProgramGroupCreate)(OptixDeviceContext, const OptixProgramGroupDesc*, unsigned int,
                                           const OptixProgramGroupOptions*, char*, std::size_t*, OptixProgramGroup*);
    OptixResult (*optixProgramGroupDestroy)(OptixProgramGroup);
    OptixResult (*optixPipelineCreate)(OptixDeviceContext, const OptixPipelineCompileOptions*,
                                       const OptixPipelineLinkOptions*, const OptixProgramGroup*, unsigned int, char*,
                                       std::size_t*, OptixPipeline*);
    OptixResult (*optixPipelineDestroy)(OptixPipeline);
    OptixResult (*optixPipelineSetStackSize)(OptixPipeline, unsigned int, unsigned int, unsigned int, unsigned int);
    OptixResult (*optixAccelComputeMemoryUsage)(OptixDeviceContext, const OptixAccelBuildOptions*,
                                                const OptixBuildInput*, unsigned int, OptixAccelBufferSizes*);
    OptixResult (*optixAccelBuild)(OptixDeviceContext, CUstream, const OptixAccelBuildOptions*, const OptixBuildInput*,
                                   unsigned int, CUdeviceptr, std::size_t, CUdeviceptr, std::size_t,
                                   OptixTraversableHandle*, const OptixAccelEmitDesc*, unsigned int);
    OptixResult (*optixSbtRecordPackHeader)(OptixProgramGroup, void*);
    OptixResult (*optixLaunch)(OptixPipeline, CUstream, CUdeviceptr, std::size_t, const OptixShaderBindingTable*,
                               unsigned int, unsigned int, unsigned int);
    void* reserved[TARN_OPTIX_FUNCTION_TABLE_BYTES / sizeof(void*) - 22];
};

static_assert(sizeof(OptixFunctionTable) == TARN_OPTIX_FUNCTION_TABLE_BYTES);

// The process-wide table (defined in optix_init.cpp), named after the
// interface version as an SDK names its own (g_optixFunctionTable_118): code
// that spells the table by OPTIX_FUNCTION_TABLE_SYMBOL builds against either.
#define TARN_OPTIX_GLUE(name, suffix) name##suffix
#define TARN_OPTIX_GLUE_EXPANDED(name, suffix) TARN_OPTIX_GLUE(name, suffix)
#define OPTIX_FUNCTION_TABLE_SYMBOL TARN_OPTIX_GLUE_EXPANDED(g_optixFunctionTable_, OPTIX_ABI_VERSION)
extern "C" OptixFunctionTable OPTIX_FUNCTION_TABLE_SYMBOL;

namespace tarn::optix::table {

// Forward<decltype(&OptixFunctionTable::entry)>::call<&OptixFunctionTable::entry>
// is a function with the entry's own parameter types that calls that entry
// of the process-wide table.
template <typename Entry>
struct Forward;
template <typename Result, typename... Parameters>
struct Forward<Result (*OptixFunctionTable::*)(Parameters...)> {
    template <Result (*OptixFunctionTable::*entry)(Parameters...)>
    static Result call(Parameters... arguments) {
        return (OPTIX_FUNCTION_TABLE_SYMBOL.*entry)(arguments...);
    }
};

}  // namespace tarn::optix::table

// The calls by their OptiX names, as the module makes them: each the entry
// of the same name.
#define TARN_OPTIX_THROUGH_TABLE(entry)                                                          \
    inline constexpr auto& entry =                                                               \
        tarn::optix::table::Forward<decltype(&OptixFunctionTable::entry)>::call<&OptixFunctionTable::entry>;
TARN_OPTIX_THROUGH_TABLE(optixGetErrorName)
TARN_OPTIX_THROUGH_TABLE(optixGetErrorString)
TARN_OPTIX_THROUGH_TABLE(optixDeviceContextCreate)
TARN_OPTIX_THROUGH_TABLE(optixDeviceContextDestroy)
TARN_OPTIX_THROUGH_TABLE(optixDeviceContextSetCacheEnabled)
TARN_OPTIX_THROUGH_TABLE(optixDeviceContextSetCacheLocation)
TARN_OPTIX_THROUGH_TABLE(optixDeviceContextGetCacheEnabled)
TARN_OPTIX_THROUGH_TABLE(optixDeviceContextGetCacheLocation)
TARN_OPTIX_THROUGH_TABLE(optixDeviceContextGetCacheDatabaseSizes)
TARN_OPTIX_THROUGH_TABLE(optixModuleCreateWithTasks)
TARN_OPTIX_THROUGH_TABLE(optixModuleGetCompilationState)
TARN_OPTIX_THROUGH_TABLE(optixModuleDestroy)
TARN_OPTIX_THROUGH_TABLE(optixTaskExecute)
TARN_OPTIX_THROUGH_TABLE(optixProgramGroupCreate)
TARN_OPTIX_THROUGH_TABLE(optixProgramGroupDestroy)
TARN_OPTIX_THROUGH_TABLE(optixPipelineCreate)
TARN_OPTIX_THROUGH_TABLE(optixPipelineDestroy)
TARN_OPTIX_THROUGH_TABLE(optixPipelineSetStackSize)
TARN_OPTIX_THROUGH_TABLE(optixAccelComputeMemoryUsage)
TARN_OPTIX_THROUGH_TABLE(optixAccelBuild)
TARN_OPTIX_THROUGH_TABLE(optixSbtRecordPackHeader)
TARN_OPTIX_THROUGH_TABLE(optixLaunch)
#undef TARN_OPTIX_THROUGH_TABLE

// Exported by the project's test library only: a build with these
// declarations opens no other OptiX library.
#define TARN_OPTIX_TEST_LIBRARY_MARKER "tarnOptixTestLibrary"
