#ifndef TARN_OPTIX_STAND_IN_HOST_H
#define TARN_OPTIX_STAND_IN_HOST_H
// The OptiX host calls the module makes, declared as the SDK declares them;
// optix_stubs.h defines them over the function table. See ../README.md.

#ifdef __cplusplus
extern "C" {
#endif

const char* optixGetErrorName(OptixResult result);
const char* optixGetErrorString(OptixResult result);

OptixResult optixDeviceContextCreate(CUcontext fromContext, const OptixDeviceContextOptions* options,
                                     OptixDeviceContext* context);
OptixResult optixDeviceContextDestroy(OptixDeviceContext context);
OptixResult optixDeviceContextSetCacheEnabled(OptixDeviceContext context, int enabled);
OptixResult optixDeviceContextSetCacheLocation(OptixDeviceContext context, const char* location);
OptixResult optixDeviceContextGetCacheEnabled(OptixDeviceContext context, int* enabled);
OptixResult optixDeviceContextGetCacheLocation(OptixDeviceContext context, char* location, size_t locationSize);
OptixResult optixDeviceContextGetCacheDatabaseSizes(OptixDeviceContext context, size_t* lowWaterMark,
                                                    size_t* highWaterMark);

OptixResult optixModuleCreateWithTasks(OptixDeviceContext context,
                                       const OptixModuleCompileOptions* moduleCompileOptions,
                                       const OptixPipelineCompileOptions* pipelineCompileOptions, const char* input,
                                       size_t inputSize, char* logString, size_t* logStringSize, OptixModule* module,
                                       OptixTask* firstTask);
OptixResult optixModuleGetCompilationState(OptixModule module, OptixModuleCompileState* state);
OptixResult optixModuleDestroy(OptixModule module);
OptixResult optixTaskExecute(OptixTask task, OptixTask* additionalTasks, unsigned int maxNumAdditionalTasks,
                             unsigned int* numAdditionalTasksCreated);

OptixResult optixProgramGroupCreate(OptixDeviceContext context, const OptixProgramGroupDesc* programDescriptions,
                                    unsigned int numProgramGroups, const OptixProgramGroupOptions* options,
                                    char* logString, size_t* logStringSize, OptixProgramGroup* programGroups);
OptixResult optixProgramGroupDestroy(OptixProgramGroup programGroup);
OptixResult optixPipelineCreate(OptixDeviceContext context, const OptixPipelineCompileOptions* pipelineCompileOptions,
                                const OptixPipelineLinkOptions* pipelineLinkOptions,
                                const OptixProgramGroup* programGroups, unsigned int numProgramGroups, char* logString,
                                size_t* logStringSize, OptixPipeline* pipeline);
OptixResult optixPipelineDestroy(OptixPipeline pipeline);
OptixResult optixPipelineSetStackSize(OptixPipeline pipeline, unsigned int directCallableStackSizeFromTraversal,
                                      unsigned int directCallableStackSizeFromState, unsigned int continuationStackSize,
                                      unsigned int maxTraversableGraphDepth);

OptixResult optixAccelComputeMemoryUsage(OptixDeviceContext context, const OptixAccelBuildOptions* accelOptions,
                                         const OptixBuildInput* buildInputs, unsigned int numBuildInputs,
                                         OptixAccelBufferSizes* bufferSizes);
OptixResult optixAccelBuild(OptixDeviceContext context, CUstream stream, const OptixAccelBuildOptions* accelOptions,
                            const OptixBuildInput* buildInputs, unsigned int numBuildInputs, CUdeviceptr tempBuffer,
                            size_t tempBufferSizeInBytes, CUdeviceptr outputBuffer, size_t outputBufferSizeInBytes,
                            OptixTraversableHandle* outputHandle, const OptixAccelEmitDesc* emittedProperties,
                            unsigned int numEmittedProperties);

OptixResult optixSbtRecordPackHeader(OptixProgramGroup programGroup, void* sbtRecordHeaderHostPointer);
OptixResult optixLaunch(OptixPipeline pipeline, CUstream stream, CUdeviceptr pipelineParams, size_t pipelineParamsSize,
                        const OptixShaderBindingTable* sbt, unsigned int width, unsigned int height,
                        unsigned int depth);

#ifdef __cplusplus
}
#endif

#endif
