#ifndef TARN_OPTIX_STAND_IN_STUBS_H
#define TARN_OPTIX_STAND_IN_STUBS_H
// The host calls of optix_host.h, each through its entry of the process-wide
// function table, which one translation unit defines by including
// optix_function_table_definition.h and an initialisation fills. Only the
// versioned name of the table exists (OPTIX_FUNCTION_TABLE_SYMBOL). See
// ../README.md.

#ifdef __cplusplus
extern "C" {
#endif

extern OptixFunctionTable OPTIX_FUNCTION_TABLE_SYMBOL;

inline const char* optixGetErrorName(OptixResult result) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixGetErrorName(result);
}
inline const char* optixGetErrorString(OptixResult result) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixGetErrorString(result);
}

inline OptixResult optixDeviceContextCreate(CUcontext fromContext, const OptixDeviceContextOptions* options,
                                            OptixDeviceContext* context) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixDeviceContextCreate(fromContext, options, context);
}
inline OptixResult optixDeviceContextDestroy(OptixDeviceContext context) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixDeviceContextDestroy(context);
}
inline OptixResult optixDeviceContextSetCacheEnabled(OptixDeviceContext context, int enabled) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixDeviceContextSetCacheEnabled(context, enabled);
}
inline OptixResult optixDeviceContextSetCacheLocation(OptixDeviceContext context, const char* location) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixDeviceContextSetCacheLocation(context, location);
}
inline OptixResult optixDeviceContextGetCacheEnabled(OptixDeviceContext context, int* enabled) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixDeviceContextGetCacheEnabled(context, enabled);
}
inline OptixResult optixDeviceContextGetCacheLocation(OptixDeviceContext context, char* location, size_t locationSize) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixDeviceContextGetCacheLocation(context, location, locationSize);
}
inline OptixResult optixDeviceContextGetCacheDatabaseSizes(OptixDeviceContext context, size_t* lowWaterMark,
                                                           size_t* highWaterMark) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixDeviceContextGetCacheDatabaseSizes(context, lowWaterMark, highWaterMark);
}

inline OptixResult optixModuleCreateWithTasks(OptixDeviceContext context,
                                              const OptixModuleCompileOptions* moduleCompileOptions,
                                              const OptixPipelineCompileOptions* pipelineCompileOptions,
                                              const char* input, size_t inputSize, char* logString,
                                              size_t* logStringSize, OptixModule* module, OptixTask* firstTask) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixModuleCreateWithTasks(context, moduleCompileOptions, pipelineCompileOptions,
                                                                  input, inputSize, logString, logStringSize, module,
                                                                  firstTask);
}
inline OptixResult optixModuleGetCompilationState(OptixModule module, OptixModuleCompileState* state) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixModuleGetCompilationState(module, state);
}
inline OptixResult optixModuleDestroy(OptixModule module) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixModuleDestroy(module);
}
inline OptixResult optixTaskExecute(OptixTask task, OptixTask* additionalTasks, unsigned int maxNumAdditionalTasks,
                                    unsigned int* numAdditionalTasksCreated) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixTaskExecute(task, additionalTasks, maxNumAdditionalTasks,
                                                        numAdditionalTasksCreated);
}

inline OptixResult optixProgramGroupCreate(OptixDeviceContext context, const OptixProgramGroupDesc* programDescriptions,
                                           unsigned int numProgramGroups, const OptixProgramGroupOptions* options,
                                           char* logString, size_t* logStringSize, OptixProgramGroup* programGroups) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixProgramGroupCreate(context, programDescriptions, numProgramGroups, options,
                                                               logString, logStringSize, programGroups);
}
inline OptixResult optixProgramGroupDestroy(OptixProgramGroup programGroup) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixProgramGroupDestroy(programGroup);
}
inline OptixResult optixPipelineCreate(OptixDeviceContext context,
                                       const OptixPipelineCompileOptions* pipelineCompileOptions,
                                       const OptixPipelineLinkOptions* pipelineLinkOptions,
                                       const OptixProgramGroup* programGroups, unsigned int numProgramGroups,
                                       char* logString, size_t* logStringSize, OptixPipeline* pipeline) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixPipelineCreate(context, pipelineCompileOptions, pipelineLinkOptions,
                                                           programGroups, numProgramGroups, logString, logStringSize,
                                                           pipeline);
}
inline OptixResult optixPipelineDestroy(OptixPipeline pipeline) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixPipelineDestroy(pipeline);
}
inline OptixResult optixPipelineSetStackSize(OptixPipeline pipeline, unsigned int directCallableStackSizeFromTraversal,
                                             unsigned int directCallableStackSizeFromState,
                                             unsigned int continuationStackSize,
                                             unsigned int maxTraversableGraphDepth) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixPipelineSetStackSize(pipeline, directCallableStackSizeFromTraversal,
                                                                 directCallableStackSizeFromState,
                                                                 continuationStackSize, maxTraversableGraphDepth);
}

inline OptixResult optixAccelComputeMemoryUsage(OptixDeviceContext context, const OptixAccelBuildOptions* accelOptions,
                                                const OptixBuildInput* buildInputs, unsigned int numBuildInputs,
                                                OptixAccelBufferSizes* bufferSizes) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixAccelComputeMemoryUsage(context, accelOptions, buildInputs, numBuildInputs,
                                                                    bufferSizes);
}
inline OptixResult optixAccelBuild(OptixDeviceContext context, CUstream stream,
                                   const OptixAccelBuildOptions* accelOptions, const OptixBuildInput* buildInputs,
                                   unsigned int numBuildInputs, CUdeviceptr tempBuffer, size_t tempBufferSizeInBytes,
                                   CUdeviceptr outputBuffer, size_t outputBufferSizeInBytes,
                                   OptixTraversableHandle* outputHandle, const OptixAccelEmitDesc* emittedProperties,
                                   unsigned int numEmittedProperties) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixAccelBuild(
        context, stream, accelOptions, buildInputs, numBuildInputs, tempBuffer, tempBufferSizeInBytes, outputBuffer,
        outputBufferSizeInBytes, outputHandle, emittedProperties, numEmittedProperties);
}

inline OptixResult optixSbtRecordPackHeader(OptixProgramGroup programGroup, void* sbtRecordHeaderHostPointer) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixSbtRecordPackHeader(programGroup, sbtRecordHeaderHostPointer);
}
inline OptixResult optixLaunch(OptixPipeline pipeline, CUstream stream, CUdeviceptr pipelineParams,
                               size_t pipelineParamsSize, const OptixShaderBindingTable* sbt, unsigned int width,
                               unsigned int height, unsigned int depth) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixLaunch(pipeline, stream, pipelineParams, pipelineParamsSize, sbt, width,
                                                   height, depth);
}

#ifdef __cplusplus
}
#endif

#endif
