#ifndef TARN_OPTIX_STAND_IN_TABLE_H
#define TARN_OPTIX_STAND_IN_TABLE_H
// The OptiX function table in the entry order of the interface version
// (OPTIX_ABI_VERSION, 105 or 118) the including optix_function_table.h
// states, and the name of the process-wide table variable. Entries the
// module calls carry their signatures; the others are untyped slots that
// keep the public layout (52 entries, 416 bytes, at 105; 60 entries, 480
// bytes, at 118). See ../README.md.

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OptixFunctionTable {
    // Errors.
    const char* (*optixGetErrorName)(OptixResult result);
    const char* (*optixGetErrorString)(OptixResult result);

    // Device context and its disk cache.
    OptixResult (*optixDeviceContextCreate)(CUcontext fromContext, const OptixDeviceContextOptions* options,
                                            OptixDeviceContext* context);
    OptixResult (*optixDeviceContextDestroy)(OptixDeviceContext context);
    void* optixDeviceContextGetProperty;
    void* optixDeviceContextSetLogCallback;
    OptixResult (*optixDeviceContextSetCacheEnabled)(OptixDeviceContext context, int enabled);
    OptixResult (*optixDeviceContextSetCacheLocation)(OptixDeviceContext context, const char* location);
    void* optixDeviceContextSetCacheDatabaseSizes;
    OptixResult (*optixDeviceContextGetCacheEnabled)(OptixDeviceContext context, int* enabled);
    OptixResult (*optixDeviceContextGetCacheLocation)(OptixDeviceContext context, char* location, size_t locationSize);
    OptixResult (*optixDeviceContextGetCacheDatabaseSizes)(OptixDeviceContext context, size_t* lowWaterMark,
                                                           size_t* highWaterMark);

    // Modules and their compile tasks.
    void* optixModuleCreate;
    OptixResult (*optixModuleCreateWithTasks)(OptixDeviceContext context,
                                              const OptixModuleCompileOptions* moduleCompileOptions,
                                              const OptixPipelineCompileOptions* pipelineCompileOptions,
                                              const char* input, size_t inputSize, char* logString,
                                              size_t* logStringSize, OptixModule* module, OptixTask* firstTask);
    OptixResult (*optixModuleGetCompilationState)(OptixModule module, OptixModuleCompileState* state);
#if OPTIX_ABI_VERSION >= 118
    void* optixModuleCancelCreation;
    void* reservedAfterModuleCancelCreation;
    void* optixDeviceContextCancelCreations;
#endif
    OptixResult (*optixModuleDestroy)(OptixModule module);
    void* optixBuiltinISModuleGet;
    OptixResult (*optixTaskExecute)(OptixTask task, OptixTask* additionalTasks, unsigned int maxNumAdditionalTasks,
                                    unsigned int* numAdditionalTasksCreated);
#if OPTIX_ABI_VERSION >= 118
    void* optixTaskGetSerializationKey;
    void* optixTaskSerializeOutput;
    void* optixTaskDeserializeOutput;
#endif

    // Program groups and pipelines.
    OptixResult (*optixProgramGroupCreate)(OptixDeviceContext context, const OptixProgramGroupDesc* programDescriptions,
                                           unsigned int numProgramGroups, const OptixProgramGroupOptions* options,
                                           char* logString, size_t* logStringSize, OptixProgramGroup* programGroups);
    OptixResult (*optixProgramGroupDestroy)(OptixProgramGroup programGroup);
    void* optixProgramGroupGetStackSize;
    OptixResult (*optixPipelineCreate)(OptixDeviceContext context,
                                       const OptixPipelineCompileOptions* pipelineCompileOptions,
                                       const OptixPipelineLinkOptions* pipelineLinkOptions,
                                       const OptixProgramGroup* programGroups, unsigned int numProgramGroups,
                                       char* logString, size_t* logStringSize, OptixPipeline* pipeline);
    OptixResult (*optixPipelineDestroy)(OptixPipeline pipeline);
#if OPTIX_ABI_VERSION >= 118
    void* optixPipelineSetStackSizeFromCallDepths;
#endif
    OptixResult (*optixPipelineSetStackSize)(OptixPipeline pipeline, unsigned int directCallableStackSizeFromTraversal,
                                             unsigned int directCallableStackSizeFromState,
                                             unsigned int continuationStackSize, unsigned int maxTraversableGraphDepth);
#if OPTIX_ABI_VERSION >= 118
    void* optixPipelineSymbolMemcpyAsync;
#endif

    // Acceleration structures and micromaps.
    OptixResult (*optixAccelComputeMemoryUsage)(OptixDeviceContext context, const OptixAccelBuildOptions* accelOptions,
                                                const OptixBuildInput* buildInputs, unsigned int numBuildInputs,
                                                OptixAccelBufferSizes* bufferSizes);
    OptixResult (*optixAccelBuild)(OptixDeviceContext context, CUstream stream,
                                   const OptixAccelBuildOptions* accelOptions, const OptixBuildInput* buildInputs,
                                   unsigned int numBuildInputs, CUdeviceptr tempBuffer, size_t tempBufferSizeInBytes,
                                   CUdeviceptr outputBuffer, size_t outputBufferSizeInBytes,
                                   OptixTraversableHandle* outputHandle, const OptixAccelEmitDesc* emittedProperties,
                                   unsigned int numEmittedProperties);
    void* optixAccelGetRelocationInfo;
    void* optixCheckRelocationCompatibility;
    void* optixAccelRelocate;
    void* optixAccelCompact;
    void* optixAccelEmitProperty;
    void* optixConvertPointerToTraversableHandle;
    void* optixOpacityMicromapArrayComputeMemoryUsage;
    void* optixOpacityMicromapArrayBuild;
    void* optixOpacityMicromapArrayGetRelocationInfo;
    void* optixOpacityMicromapArrayRelocate;
#if OPTIX_ABI_VERSION >= 118
    // The displacement micromap entries of 105, kept as reserved slots.
    void* reservedMicromapSlots[2];
#else
    void* optixDisplacementMicromapArrayComputeMemoryUsage;
    void* optixDisplacementMicromapArrayBuild;
#endif
    void* optixClusterAccelComputeMemoryUsage;
    void* optixClusterAccelBuild;

    // Launches.
    OptixResult (*optixSbtRecordPackHeader)(OptixProgramGroup programGroup, void* sbtRecordHeaderHostPointer);
    OptixResult (*optixLaunch)(OptixPipeline pipeline, CUstream stream, CUdeviceptr pipelineParams,
                               size_t pipelineParamsSize, const OptixShaderBindingTable* sbt, unsigned int width,
                               unsigned int height, unsigned int depth);

    // Cooperative vectors and the denoiser.
    void* optixCoopVecMatrixConvert;
    void* optixCoopVecMatrixComputeSize;
    void* optixDenoiserCreate;
    void* optixDenoiserDestroy;
    void* optixDenoiserComputeMemoryResources;
    void* optixDenoiserSetup;
    void* optixDenoiserInvoke;
    void* optixDenoiserComputeIntensity;
    void* optixDenoiserComputeAverageColor;
    void* optixDenoiserCreateWithUserModel;
} OptixFunctionTable;

#ifdef __cplusplus
}
#endif

// Since 8.1 the table variable is named after the interface version
// (g_optixFunctionTable_118): declarations of one interface never link
// against a table of another.
#define OPTIX_STAND_IN_JOIN(prefix, version) prefix##_##version
#define OPTIX_STAND_IN_NAME(prefix, version) OPTIX_STAND_IN_JOIN(prefix, version)
#define OPTIX_FUNCTION_TABLE_SYMBOL OPTIX_STAND_IN_NAME(g_optixFunctionTable, OPTIX_ABI_VERSION)

#endif
