#pragma once
// The OptiX host types as this module uses them, for a build without an
// OptiX SDK (optix_api.h chooses). Only what the module's calls take, in a
// layout of our own: such a build talks only to the project's test library,
// which is built on these same declarations. The module's compile options
// and the pipeline's compile and link options follow the public layout of the
// interface version the build asks for (the test library reads the
// pipeline's field by field).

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
    OPTIX_ERROR_UNKNOWN = 7999,
} OptixResult;

typedef struct CUctx_st* CUcontext;
typedef struct CUstream_st* CUstream;
typedef unsigned long long CUdeviceptr;

typedef struct OptixDeviceContext_t* OptixDeviceContext;
typedef struct OptixModule_t* OptixModule;
typedef struct OptixTask_t* OptixTask;
typedef struct OptixProgramGroup_t* OptixProgramGroup;
typedef struct OptixPipeline_t* OptixPipeline;
typedef unsigned long long OptixTraversableHandle;

// Device context.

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

// Modules. Zero is no valid kind, level or format value below, so a
// description left unfilled is refused rather than read as a default.

typedef enum OptixCompileOptimizationLevel {
    OPTIX_COMPILE_OPTIMIZATION_DEFAULT = 1,
} OptixCompileOptimizationLevel;

typedef enum OptixCompileDebugLevel {
    OPTIX_COMPILE_DEBUG_LEVEL_NONE = 1,
} OptixCompileDebugLevel;

typedef struct OptixModuleCompileBoundValueEntry OptixModuleCompileBoundValueEntry;
typedef struct OptixPayloadType OptixPayloadType;

// In the public layout of the interface version optix_function_table.h
// asks for (ABI 118, OptiX 9.1, which added the base module: 48 bytes). The
// module fills the first three and leaves the rest zero: no bound values,
// payload types or base module.
typedef struct OptixModuleCompileOptions {
    int maxRegisterCount;
    OptixCompileOptimizationLevel optLevel;
    OptixCompileDebugLevel debugLevel;
    const OptixModuleCompileBoundValueEntry* boundValues;
    unsigned int numBoundValues;
    unsigned int numPayloadTypes;
    const OptixPayloadType* payloadTypes;
    OptixModule baseModule;
} OptixModuleCompileOptions;

enum { OPTIX_TRAVERSABLE_GRAPH_FLAG_ALLOW_ANY = 0 };
enum { OPTIX_EXCEPTION_FLAG_NONE = 0 };

// The options every module and the pipeline of a pipeline share, in the
// public layout of the interface version optix_function_table.h asks for
// (ABI 118, OptiX 9.1, which added the launch-parameter size: a driver
// checks it against the size of the variable the name names).
typedef struct OptixPipelineCompileOptions {
    int usesMotionBlur;
    unsigned int traversableGraphFlags;
    int numPayloadValues;
    int numAttributeValues;
    unsigned int exceptionFlags;
    const char* pipelineLaunchParamsVariableName;
    std::size_t pipelineLaunchParamsSizeInBytes;
    unsigned int usesPrimitiveTypeFlags;
    int allowOpacityMicromaps;
    int allowClusteredGeometry;
} OptixPipelineCompileOptions;

typedef enum OptixModuleCompileState {
    OPTIX_MODULE_COMPILE_STATE_NOT_STARTED = 1,
    OPTIX_MODULE_COMPILE_STATE_STARTED = 2,
    OPTIX_MODULE_COMPILE_STATE_IMPENDING_FAILURE = 3,
    OPTIX_MODULE_COMPILE_STATE_FAILED = 4,
    OPTIX_MODULE_COMPILE_STATE_COMPLETED = 5,
} OptixModuleCompileState;

// Program groups and pipelines.

typedef enum OptixProgramGroupKind {
    OPTIX_PROGRAM_GROUP_KIND_RAYGEN = 1,
    OPTIX_PROGRAM_GROUP_KIND_MISS = 2,
    OPTIX_PROGRAM_GROUP_KIND_HITGROUP = 3,
} OptixProgramGroupKind;

enum { OPTIX_PROGRAM_GROUP_FLAGS_NONE = 0 };

typedef struct OptixProgramGroupSingleModule {
    OptixModule module;
    const char* entryFunctionName;
} OptixProgramGroupSingleModule;

typedef struct OptixProgramGroupHitgroup {
    OptixModule moduleCH;
    const char* entryFunctionNameCH;
    OptixModule moduleAH;
    const char* entryFunctionNameAH;
    OptixModule moduleIS;
    const char* entryFunctionNameIS;
} OptixProgramGroupHitgroup;

typedef struct OptixProgramGroupDesc {
    OptixProgramGroupKind kind;
    unsigned int flags;
    union {
        OptixProgramGroupSingleModule raygen;
        OptixProgramGroupSingleModule miss;
        OptixProgramGroupHitgroup hitgroup;
    };
} OptixProgramGroupDesc;

typedef struct OptixProgramGroupOptions {
    const OptixPayloadType* payloadType;
} OptixProgramGroupOptions;

// In the public layout of ABI 118, which gives the call depths and the
// traversable graph depth at link time as well.
typedef struct OptixPipelineLinkOptions {
    unsigned int maxTraceDepth;
    unsigned int maxContinuationCallableDepth;
    unsigned int maxDirectCallableDepthFromState;
    unsigned int maxDirectCallableDepthFromTraversal;
    unsigned int maxTraversableGraphDepth;
} OptixPipelineLinkOptions;

// Shader binding tables: each record starts with the header that
// optixSbtRecordPackHeader writes for the record's program group.

#define OPTIX_SBT_RECORD_HEADER_SIZE ((std::size_t)32)
#define OPTIX_SBT_RECORD_ALIGNMENT 16ull

typedef struct OptixShaderBindingTable {
    CUdeviceptr raygenRecord;
    CUdeviceptr exceptionRecord;
    CUdeviceptr missRecordBase;
    unsigned int missRecordStrideInBytes;
    unsigned int missRecordCount;
    CUdeviceptr hitgroupRecordBase;
    unsigned int hitgroupRecordStrideInBytes;
    unsigned int hitgroupRecordCount;
    CUdeviceptr callablesRecordBase;
    unsigned int callablesRecordStrideInBytes;
    unsigned int callablesRecordCount;
} OptixShaderBindingTable;

// Acceleration structures.

typedef enum OptixBuildFlags {
    OPTIX_BUILD_FLAG_NONE = 0,
    OPTIX_BUILD_FLAG_ALLOW_UPDATE = 1,
    OPTIX_BUILD_FLAG_PREFER_FAST_TRACE = 4,
} OptixBuildFlags;

typedef enum OptixBuildOperation {
    OPTIX_BUILD_OPERATION_BUILD = 1,
    OPTIX_BUILD_OPERATION_UPDATE = 2,
} OptixBuildOperation;

typedef struct OptixAccelBuildOptions {
    unsigned int buildFlags;
    OptixBuildOperation operation;
} OptixAccelBuildOptions;

typedef enum OptixVertexFormat {
    OPTIX_VERTEX_FORMAT_FLOAT3 = 1,
} OptixVertexFormat;

typedef enum OptixIndicesFormat {
    OPTIX_INDICES_FORMAT_NONE = 0,
    OPTIX_INDICES_FORMAT_UNSIGNED_INT3 = 1,
} OptixIndicesFormat;

enum { OPTIX_GEOMETRY_FLAG_NONE = 0 };

typedef struct OptixBuildInputTriangleArray {
    const CUdeviceptr* vertexBuffers;
    unsigned int numVertices;
    OptixVertexFormat vertexFormat;
    unsigned int vertexStrideInBytes;
    CUdeviceptr indexBuffer;
    unsigned int numIndexTriplets;
    OptixIndicesFormat indexFormat;
    unsigned int indexStrideInBytes;
    CUdeviceptr preTransform;
    const unsigned int* flags;
    unsigned int numSbtRecords;
    CUdeviceptr sbtIndexOffsetBuffer;
    unsigned int sbtIndexOffsetSizeInBytes;
    unsigned int sbtIndexOffsetStrideInBytes;
    unsigned int primitiveIndexOffset;
} OptixBuildInputTriangleArray;

typedef struct OptixBuildInputInstanceArray {
    CUdeviceptr instances;
    unsigned int numInstances;
} OptixBuildInputInstanceArray;

typedef enum OptixBuildInputType {
    OPTIX_BUILD_INPUT_TYPE_TRIANGLES = 1,
    OPTIX_BUILD_INPUT_TYPE_INSTANCES = 2,
} OptixBuildInputType;

typedef struct OptixBuildInput {
    OptixBuildInputType type;
    union {
        OptixBuildInputTriangleArray triangleArray;
        OptixBuildInputInstanceArray instanceArray;
    };
} OptixBuildInput;

typedef struct OptixAccelBufferSizes {
    std::size_t outputSizeInBytes;
    std::size_t tempSizeInBytes;
    std::size_t tempUpdateSizeInBytes;
} OptixAccelBufferSizes;

// Properties a build may emit; the module asks for none.
typedef struct OptixAccelEmitDesc OptixAccelEmitDesc;

enum { OPTIX_INSTANCE_FLAG_NONE = 0, OPTIX_INSTANCE_FLAG_FLIP_TRIANGLE_FACING = 1u << 1 };

// One instance of an instance build input, 80 bytes in device memory.
typedef struct OptixInstance {
    float transform[12];
    unsigned int instanceId;
    unsigned int sbtOffset;
    unsigned int visibilityMask;
    unsigned int flags;
    OptixTraversableHandle traversableHandle;
    unsigned int pad[2];
} OptixInstance;

}  // extern "C"

static_assert(sizeof(OptixInstance) == 80);
