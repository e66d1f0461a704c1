#pragma once
// The OptiX function table of a build without an OptiX SDK, and the calls
// through it: our own layout, filled only by the project's test library.

#include <cstddef>

#include "optix/api/optix_types.h"

extern "C" {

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
    OptixResult (*optixModuleCreateWithTasks)(OptixDeviceContext context,
                                              const OptixModuleCompileOptions* module_options,
                                              const OptixPipelineCompileOptions* pipeline_options, const char* input,
                                              std::size_t input_size, char* log, std::size_t* log_size,
                                              OptixModule* module, OptixTask* first_task);
    OptixResult (*optixModuleGetCompilationState)(OptixModule module, OptixModuleCompileState* state);
    OptixResult (*optixModuleDestroy)(OptixModule module);
    OptixResult (*optixTaskExecute)(OptixTask task, OptixTask* additional_tasks, unsigned int max_additional_tasks,
                                    unsigned int* additional_tasks_created);
    OptixResult (*optixProgramGroupCreate)(OptixDeviceContext context, const OptixProgramGroupDesc* descriptions,
                                           unsigned int count, const OptixProgramGroupOptions* options, char* log,
                                           std::size_t* log_size, OptixProgramGroup* groups);
    OptixResult (*optixProgramGroupDestroy)(OptixProgramGroup group);
    OptixResult (*optixPipelineCreate)(OptixDeviceContext context, const OptixPipelineCompileOptions* pipeline_options,
                                       const OptixPipelineLinkOptions* link_options, const OptixProgramGroup* groups,
                                       unsigned int group_count, char* log, std::size_t* log_size,
                                       OptixPipeline* pipeline);
    OptixResult (*optixPipelineDestroy)(OptixPipeline pipeline);
    OptixResult (*optixPipelineSetStackSize)(OptixPipeline pipeline, unsigned int direct_callable_from_traversal,
                                             unsigned int direct_callable_from_state, unsigned int continuation,
                                             unsigned int max_traversable_graph_depth);
    OptixResult (*optixAccelComputeMemoryUsage)(OptixDeviceContext context, const OptixAccelBuildOptions* options,
                                                const OptixBuildInput* inputs, unsigned int input_count,
                                                OptixAccelBufferSizes* sizes);
    OptixResult (*optixAccelBuild)(OptixDeviceContext context, CUstream stream, const OptixAccelBuildOptions* options,
                                   const OptixBuildInput* inputs, unsigned int input_count, CUdeviceptr temp,
                                   std::size_t temp_size, CUdeviceptr output, std::size_t output_size,
                                   OptixTraversableHandle* handle, const OptixAccelEmitDesc* emitted,
                                   unsigned int emitted_count);
    OptixResult (*optixSbtRecordPackHeader)(OptixProgramGroup group, void* header);
    OptixResult (*optixLaunch)(OptixPipeline pipeline, CUstream stream, CUdeviceptr params, std::size_t params_size,
                               const OptixShaderBindingTable* sbt, unsigned int width, unsigned int height,
                               unsigned int depth);
    // Entries the module does not call, keeping the table's size.
    void* reserved[TARN_OPTIX_FUNCTION_TABLE_BYTES / sizeof(void*) - 22];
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
inline OptixResult optixModuleCreateWithTasks(OptixDeviceContext context,
                                              const OptixModuleCompileOptions* module_options,
                                              const OptixPipelineCompileOptions* pipeline_options, const char* input,
                                              std::size_t input_size, char* log, std::size_t* log_size,
                                              OptixModule* module, OptixTask* first_task) {
    return g_optixFunctionTable.optixModuleCreateWithTasks(context, module_options, pipeline_options, input,
                                                           input_size, log, log_size, module, first_task);
}
inline OptixResult optixModuleGetCompilationState(OptixModule module, OptixModuleCompileState* state) {
    return g_optixFunctionTable.optixModuleGetCompilationState(module, state);
}
inline OptixResult optixModuleDestroy(OptixModule module) { return g_optixFunctionTable.optixModuleDestroy(module); }
inline OptixResult optixTaskExecute(OptixTask task, OptixTask* additional_tasks, unsigned int max_additional_tasks,
                                    unsigned int* additional_tasks_created) {
    return g_optixFunctionTable.optixTaskExecute(task, additional_tasks, max_additional_tasks,
                                                 additional_tasks_created);
}
inline OptixResult optixProgramGroupCreate(OptixDeviceContext context, const OptixProgramGroupDesc* descriptions,
                                           unsigned int count, const OptixProgramGroupOptions* options, char* log,
                                           std::size_t* log_size, OptixProgramGroup* groups) {
    return g_optixFunctionTable.optixProgramGroupCreate(context, descriptions, count, options, log, log_size, groups);
}
inline OptixResult optixProgramGroupDestroy(OptixProgramGroup group) {
    return g_optixFunctionTable.optixProgramGroupDestroy(group);
}
inline OptixResult optixPipelineCreate(OptixDeviceContext context, const OptixPipelineCompileOptions* pipeline_options,
                                       const OptixPipelineLinkOptions* link_options, const OptixProgramGroup* groups,
                                       unsigned int group_count, char* log, std::size_t* log_size,
                                       OptixPipeline* pipeline) {
    return g_optixFunctionTable.optixPipelineCreate(context, pipeline_options, link_options, groups, group_count, log,
                                                    log_size, pipeline);
}
inline OptixResult optixPipelineDestroy(OptixPipeline pipeline) {
    return g_optixFunctionTable.optixPipelineDestroy(pipeline);
}
inline OptixResult optixPipelineSetStackSize(OptixPipeline pipeline, unsigned int direct_callable_from_traversal,
                                             unsigned int direct_callable_from_state, unsigned int continuation,
                                             unsigned int max_traversable_graph_depth) {
    return g_optixFunctionTable.optixPipelineSetStackSize(pipeline, direct_callable_from_traversal,
                                                          direct_callable_from_state, continuation,
                                                          max_traversable_graph_depth);
}
inline OptixResult optixAccelComputeMemoryUsage(OptixDeviceContext context, const OptixAccelBuildOptions* options,
                                                const OptixBuildInput* inputs, unsigned int input_count,
                                                OptixAccelBufferSizes* sizes) {
    return g_optixFunctionTable.optixAccelComputeMemoryUsage(context, options, inputs, input_count, sizes);
}
inline OptixResult optixAccelBuild(OptixDeviceContext context, CUstream stream, const OptixAccelBuildOptions* options,
                                   const OptixBuildInput* inputs, unsigned int input_count, CUdeviceptr temp,
                                   std::size_t temp_size, CUdeviceptr output, std::size_t output_size,
                                   OptixTraversableHandle* handle, const OptixAccelEmitDesc* emitted,
                                   unsigned int emitted_count) {
    return g_optixFunctionTable.optixAccelBuild(context, stream, options, inputs, input_count, temp, temp_size, output,
                                                output_size, handle, emitted, emitted_count);
}
inline OptixResult optixSbtRecordPackHeader(OptixProgramGroup group, void* header) {
    return g_optixFunctionTable.optixSbtRecordPackHeader(group, header);
}
inline OptixResult optixLaunch(OptixPipeline pipeline, CUstream stream, CUdeviceptr params, std::size_t params_size,
                               const OptixShaderBindingTable* sbt, unsigned int width, unsigned int height,
                               unsigned int depth) {
    return g_optixFunctionTable.optixLaunch(pipeline, stream, params, params_size, sbt, width, height, depth);
}

// Exported by the project's test library only: a build with these
// declarations opens no other OptiX library.
#define TARN_OPTIX_TEST_LIBRARY_MARKER "tarnOptixTestLibrary"
