#ifndef TARN_OPTIX_STAND_IN_TABLE_H
#define TARN_OPTIX_STAND_IN_TABLE_H
// The OptiX function table of the interface version (OPTIX_ABI_VERSION, 105
// or 118) the including optix_function_table.h states: one pointer per entry,
// in the public entry order (52 entries at 105, 60 at 118). An entry the
// module calls has the type of a pointer to its host call (optix_host.h); any
// other is an untyped slot that only holds its place. See ../README.md.

#include "optix_stand_in_host.h"

#define TARN_OPTIX_STAND_IN_CALLED(name) decltype(&::name) name;
#define TARN_OPTIX_STAND_IN_SLOT(name) void* name;

extern "C" {

struct OptixFunctionTable {
    TARN_OPTIX_STAND_IN_CALLED(optixGetErrorName)
    TARN_OPTIX_STAND_IN_CALLED(optixGetErrorString)

    // The device context and its compile cache.
    TARN_OPTIX_STAND_IN_CALLED(optixDeviceContextCreate)
    TARN_OPTIX_STAND_IN_CALLED(optixDeviceContextDestroy)
    TARN_OPTIX_STAND_IN_SLOT(optixDeviceContextGetProperty)
    TARN_OPTIX_STAND_IN_SLOT(optixDeviceContextSetLogCallback)
    TARN_OPTIX_STAND_IN_CALLED(optixDeviceContextSetCacheEnabled)
    TARN_OPTIX_STAND_IN_CALLED(optixDeviceContextSetCacheLocation)
    TARN_OPTIX_STAND_IN_SLOT(optixDeviceContextSetCacheDatabaseSizes)
    TARN_OPTIX_STAND_IN_CALLED(optixDeviceContextGetCacheEnabled)
    TARN_OPTIX_STAND_IN_CALLED(optixDeviceContextGetCacheLocation)
    TARN_OPTIX_STAND_IN_CALLED(optixDeviceContextGetCacheDatabaseSizes)

    // Modules, compiled as trees of tasks.
    TARN_OPTIX_STAND_IN_SLOT(optixModuleCreate)
    TARN_OPTIX_STAND_IN_CALLED(optixModuleCreateWithTasks)
    TARN_OPTIX_STAND_IN_CALLED(optixModuleGetCompilationState)
#if OPTIX_ABI_VERSION >= 118
    TARN_OPTIX_STAND_IN_SLOT(optixModuleCancelCreation)
    TARN_OPTIX_STAND_IN_SLOT(reservedAfterModuleCancelCreation)
    TARN_OPTIX_STAND_IN_SLOT(optixDeviceContextCancelCreations)
#endif
    TARN_OPTIX_STAND_IN_CALLED(optixModuleDestroy)
    TARN_OPTIX_STAND_IN_SLOT(optixBuiltinISModuleGet)
    TARN_OPTIX_STAND_IN_CALLED(optixTaskExecute)
#if OPTIX_ABI_VERSION >= 118
    TARN_OPTIX_STAND_IN_SLOT(optixTaskGetSerializationKey)
    TARN_OPTIX_STAND_IN_SLOT(optixTaskSerializeOutput)
    TARN_OPTIX_STAND_IN_SLOT(optixTaskDeserializeOutput)
#endif

    // Program groups and the pipeline that links them.
    TARN_OPTIX_STAND_IN_CALLED(optixProgramGroupCreate)
    TARN_OPTIX_STAND_IN_CALLED(optixProgramGroupDestroy)
    TARN_OPTIX_STAND_IN_SLOT(optixProgramGroupGetStackSize)
    TARN_OPTIX_STAND_IN_CALLED(optixPipelineCreate)
    TARN_OPTIX_STAND_IN_CALLED(optixPipelineDestroy)
#if OPTIX_ABI_VERSION >= 118
    TARN_OPTIX_STAND_IN_SLOT(optixPipelineSetStackSizeFromCallDepths)
#endif
    TARN_OPTIX_STAND_IN_CALLED(optixPipelineSetStackSize)
#if OPTIX_ABI_VERSION >= 118
    TARN_OPTIX_STAND_IN_SLOT(optixPipelineSymbolMemcpyAsync)
#endif

    // Acceleration structures and micromaps.
    TARN_OPTIX_STAND_IN_CALLED(optixAccelComputeMemoryUsage)
    TARN_OPTIX_STAND_IN_CALLED(optixAccelBuild)
    TARN_OPTIX_STAND_IN_SLOT(optixAccelGetRelocationInfo)
    TARN_OPTIX_STAND_IN_SLOT(optixCheckRelocationCompatibility)
    TARN_OPTIX_STAND_IN_SLOT(optixAccelRelocate)
    TARN_OPTIX_STAND_IN_SLOT(optixAccelCompact)
    TARN_OPTIX_STAND_IN_SLOT(optixAccelEmitProperty)
    TARN_OPTIX_STAND_IN_SLOT(optixConvertPointerToTraversableHandle)
    TARN_OPTIX_STAND_IN_SLOT(optixOpacityMicromapArrayComputeMemoryUsage)
    TARN_OPTIX_STAND_IN_SLOT(optixOpacityMicromapArrayBuild)
    TARN_OPTIX_STAND_IN_SLOT(optixOpacityMicromapArrayGetRelocationInfo)
    TARN_OPTIX_STAND_IN_SLOT(optixOpacityMicromapArrayRelocate)
#if OPTIX_ABI_VERSION >= 118
    // 118 keeps the places of 105's two displacement micromap entries.
    TARN_OPTIX_STAND_IN_SLOT(reservedMicromapSlots[2])
#else
    TARN_OPTIX_STAND_IN_SLOT(optixDisplacementMicromapArrayComputeMemoryUsage)
    TARN_OPTIX_STAND_IN_SLOT(optixDisplacementMicromapArrayBuild)
#endif
    TARN_OPTIX_STAND_IN_SLOT(optixClusterAccelComputeMemoryUsage)
    TARN_OPTIX_STAND_IN_SLOT(optixClusterAccelBuild)

    // Launches.
    TARN_OPTIX_STAND_IN_CALLED(optixSbtRecordPackHeader)
    TARN_OPTIX_STAND_IN_CALLED(optixLaunch)

    // Cooperative vectors and the denoiser.
    TARN_OPTIX_STAND_IN_SLOT(optixCoopVecMatrixConvert)
    TARN_OPTIX_STAND_IN_SLOT(optixCoopVecMatrixComputeSize)
    TARN_OPTIX_STAND_IN_SLOT(optixDenoiserCreate)
    TARN_OPTIX_STAND_IN_SLOT(optixDenoiserDestroy)
    TARN_OPTIX_STAND_IN_SLOT(optixDenoiserComputeMemoryResources)
    TARN_OPTIX_STAND_IN_SLOT(optixDenoiserSetup)
    TARN_OPTIX_STAND_IN_SLOT(optixDenoiserInvoke)
    TARN_OPTIX_STAND_IN_SLOT(optixDenoiserComputeIntensity)
    TARN_OPTIX_STAND_IN_SLOT(optixDenoiserComputeAverageColor)
    TARN_OPTIX_STAND_IN_SLOT(optixDenoiserCreateWithUserModel)
};

}  // extern "C"

#undef TARN_OPTIX_STAND_IN_CALLED
#undef TARN_OPTIX_STAND_IN_SLOT

// Since 8.1 the table variable is named after the interface version
// (g_optixFunctionTable_118): declarations of one interface never link
// against a table of another.
#define TARN_OPTIX_STAND_IN_PASTE(head, tail) head##tail
#define TARN_OPTIX_STAND_IN_VERSIONED(head, version) TARN_OPTIX_STAND_IN_PASTE(head, version)
#define OPTIX_FUNCTION_TABLE_SYMBOL TARN_OPTIX_STAND_IN_VERSIONED(g_optixFunctionTable_, OPTIX_ABI_VERSION)

#endif
