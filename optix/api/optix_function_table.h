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

// The process-wide table (defined in optix_init.cpp), named after the
// interface version as an SDK names its own (g_optixFunctionTable_118): code
// that spells the table by OPTIX_FUNCTION_TABLE_SYMBOL builds against either.
#define TARN_OPTIX_JOIN_NAME(prefix, version) prefix##_##version
#define TARN_OPTIX_VERSIONED_NAME(prefix, version) TARN_OPTIX_JOIN_NAME(prefix, version)
#define OPTIX_FUNCTION_TABLE_SYMBOL TARN_OPTIX_VERSIONED_NAME(g_optixFunctionTable, OPTIX_ABI_VERSION)
extern OptixFunctionTable OPTIX_FUNCTION_TABLE_SYMBOL;

inline const char* optixGetErrorName(OptixResult result) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixGetErrorName(result);
}
inline const char* optixGetErrorString(OptixResult result) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixGetErrorString(result);
}
inline OptixResult optixDeviceContextCreate(CUcontext cuda_context, const OptixDeviceContextOptions* options,
                                            OptixDeviceContext* context) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixDeviceContextCreate(cuda_context, options, context);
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
inline OptixResult optixDeviceContextGetCacheLocation(OptixDeviceContext context, char* location,
                                                      std::size_t location_size) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixDeviceContextGetCacheLocation(context, location, location_size);
}
inline OptixResult optixDeviceContextGetCacheDatabaseSizes(OptixDeviceContext context, std::size_t* low_water_mark,
                                                           std::size_t* high_water_mark) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixDeviceContextGetCacheDatabaseSizes(context, low_water_mark,
                                                                               high_water_mark);
}
inline OptixResult optixModuleCreateWithTasks(OptixDeviceContext context,
                                              const OptixModuleCompileOptions* module_options,
                                              const OptixPipelineCompileOptions* pipeline_options, const char* input,
                                              std::size_t input_size, char* log, std::size_t* log_size,
                                              OptixModule* module, OptixTask* first_task) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixModuleCreateWithTasks(context, module_options, pipeline_options, input,
                                                                  input_size, log, log_size, module, first_task);
}
inline OptixResult optixModuleGetCompilationState(OptixModule module, OptixModuleCompileState* state) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixModuleGetCompilationState(module, state);
}
inline OptixResult optixModuleDestroy(OptixModule module) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixModuleDestroy(module);
}
inline OptixResult optixTaskExecute(OptixTask task, OptixTask* additional_tasks, unsigned int max_additional_tasks,
                                    unsigned int* additional_tasks_created) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixTaskExecute(task, additional_tasks, max_additional_tasks,
                                                        additional_tasks_created);
}
inline OptixResult optixProgramGroupCreate(OptixDeviceContext context, const OptixProgramGroupDesc* descriptions,
                                           unsigned int count, const OptixProgramGroupOptions* options, char* log,
                                           std::size_t* log_size, OptixProgramGroup* groups) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixProgramGroupCreate(context, descriptions, count, options, log, log_size,
                                                               groups);
}
inline OptixResult optixProgramGroupDestroy(OptixProgramGroup group) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixProgramGroupDestroy(group);
}
inline OptixResult optixPipelineCreate(OptixDeviceContext context, const OptixPipelineCompileOptions* pipeline_options,
                                       const OptixPipelineLinkOptions* link_options, const OptixProgramGroup* groups,
                                       unsigned int group_count, char* log, std::size_t* log_size,
                                       OptixPipeline* pipeline) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixPipelineCreate(context, pipeline_options, link_options, groups, group_count,
                                                           log, log_size, pipeline);
}
inline OptixResult optixPipelineDestroy(OptixPipeline pipeline) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixPipelineDestroy(pipeline);
}
inline OptixResult optixPipelineSetStackSize(OptixPipeline pipeline, unsigned int direct_callable_from_traversal,
                                             unsigned int direct_callable_from_state, unsigned int continuation,
                                             unsigned int max_traversable_graph_depth) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixPipelineSetStackSize(pipeline, direct_callable_from_traversal,
                                                                 direct_callable_from_state, continuation,
                                                                 max_traversable_graph_depth);
}
inline OptixResult optixAccelComputeMemoryUsage(OptixDeviceContext context, const OptixAccelBuildOptions* options,
                                                const OptixBuildInput* inputs, unsigned int input_count,
                                                OptixAccelBufferSizes* sizes) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixAccelComputeMemoryUsage(context, options, inputs, input_count, sizes);
}
inline OptixResult optixAccelBuild(OptixDeviceContext context, CUstream stream, const OptixAccelBuildOptions* options,
                                   const OptixBuildInput* inputs, unsigned int input_count, CUdeviceptr temp,
                                   std::size_t temp_size, CUdeviceptr output, std::size_t output_size,
                                   OptixTraversableHandle* handle, const OptixAccelEmitDesc* emitted,
                                   unsigned int emitted_count) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixAccelBuild(context, stream, options, inputs, input_count, temp, temp_size,
                                                       output, output_size, handle, emitted, emitted_count);
}
inline OptixResult optixSbtRecordPackHeader(OptixProgramGroup group, void* header) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixSbtRecordPackHeader(group, header);
}
inline OptixResult optixLaunch(OptixPipeline pipeline, CUstream stream, CUdeviceptr params, std::size_t params_size,
                               const OptixShaderBindingTable* sbt, unsigned int width, unsigned int height,
                               unsigned int depth) {
    return OPTIX_FUNCTION_TABLE_SYMBOL.optixLaunch(pipeline, stream, params, params_size, sbt, width, height, depth);
}

// Exported by the project's test library only: a build with these
// declarations opens no other OptiX library.
#define TARN_OPTIX_TEST_LIBRARY_MARKER "tarnOptixTestLibrary"
