#pragma once
// The OptiX host types as this module uses them, for a build without an
// OptiX SDK (optix_api.h chooses). Only what the module's calls take, in a
// layout of our own: such a build talks only to the project's test library,
// which is built on these same declarations. The module's compile options
// and the pipeline's compile and link options follow the public layout of the
// interface version the build asks for (the test library reads the
// pipeline's field by field).

#include <cstddef>

enum OptixResult {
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
};

using CUcontext = struct CUctx_st*;
using CUstream = struct CUstream_st*;
using CUdeviceptr = unsigned long long;

using OptixDeviceContext = struct OptixDeviceContext_t*;
using OptixModule = struct OptixModule_t*;
using OptixTask = struct OptixTask_t*;
using OptixProgramGroup = struct OptixProgramGroup_t*;
using OptixPipeline = struct OptixPipeline_t*;
using OptixTraversableHandle = unsigned long long;

// Device context. Its log callback takes the level, the tag, the message and
// the data pointer the options give.
using OptixLogCallback = void (*)(unsigned int, const char*, const char*, void*);

enum OptixDeviceContextValidationMode {
    OPTIX_DEVICE_CONTEXT_VALIDATION_MODE_OFF = 0,
};

struct OptixDeviceContextOptions {
    OptixLogCallback logCallbackFunction;
    void* logCallbackData;
    int logCallbackLevel;
    OptixDeviceContextValidationMode validationMode;
};

// Modules. Zero is no valid kind, level or format value below, so a
// description left unfilled is refused rather than read as a default.

enum OptixCompileOptimizationLevel {
    OPTIX_COMPILE_OPTIMIZATION_DEFAULT = 1,
};

enum OptixCompileDebugLevel {
    OPTIX_COMPILE_DEBUG_LEVEL_NONE = 1,
};

struct OptixModuleCompileBoundValueEntry;
struct OptixPayloadType;

// In the public layout of the interface version optix_function_table.h
// asks for (ABI 118, OptiX 9.1, which added the base module: 48 bytes). The
// module fills the first three and leaves the rest zero: no bound values,
// payload types or base module.
struct OptixModuleCompileOptions {
    int maxRegisterCount;
    OptixCompileOptimizationLevel optLevel;
    OptixCompileDebugLevel debugLevel;
    const OptixModuleCompileBoundValueEntry* boundValues;
    unsigned int numBoundValues;
    unsigned int numPayloadTypes;
    const OptixPayloadType* payloadTypes;
    OptixModule baseModule;
};

enum { OPTIX_TRAVERSABLE_GRAPH_FLAG_ALLOW_ANY = 0 };
enum { OPTIX_EXCEPTION_FLAG_NONE = 0 };

// The options every module and the pipeline of a pipeline share, in the
// public layout of the interface version optix_function_table.h asks for
// (ABI 118, OptiX 9.1, which added the launch-parameter size: a driver
// checks it against the size of the variable the name names).
struct OptixPipelineCompileOptions {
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
};

enum OptixModuleCompileState {
    OPTIX_MODULE_COMPILE_STATE_NOT_STARTED = 1,
    OPTIX_MODULE_COMPILE_STATE_STARTED = 2,
    OPTIX_MODULE_COMPILE_STATE_IMPENDING_FAILURE = 3,
    OPTIX_MODULE_COMPILE_STATE_FAILED = 4,
    OPTIX_MODULE_COMPILE_STATE_COMPLETED = 5,
};

// Program groups and pipelines.

enum OptixProgramGroupKind {
    OPTIX_PROGRAM_GROUP_KIND_RAYGEN = 1,
    OPTIX_PROGRAM_GROUP_KIND_MISS = 2,
    OPTIX_PROGRAM_GROUP_KIND_HITGROUP = 3,
};

enum { OPTIX_PROGRAM_GROUP_FLAGS_NONE = 0 };

struct OptixProgramGroupSingleModule {
    OptixModule module;
    const char* entryFunctionName;
};

struct OptixProgramGroupHitgroup {
    OptixModule moduleCH;
    const char* entryFunctionNameCH;
    OptixModule moduleAH;
    const char* entryFunctionNameAH;
    OptixModule moduleIS;
    const char* entryFunctionNameIS;
};

struct OptixProgramGroupDesc {
    OptixProgramGroupKind kind;
    unsigned int flags;
    union {
        OptixProgramGroupSingleModule raygen;
        OptixProgramGroupSingleModule miss;
        OptixProgramGroupHitgroup hitgroup;
    };
};

struct OptixProgramGroupOptions {
    const OptixPayloadType* payloadType;
};

// In the public layout of ABI 118, which gives the call depths and the
// traversable graph depth at link time as well.
struct OptixPipelineLinkOptions {
    unsigned int maxTraceDepth;
    unsigned int maxContinuationCallableDepth;
    unsigned int maxDirectCallableDepthFromState;
    unsigned int maxDirectCallableDepthFromTraversal;
    unsigned int maxTraversableGraphDepth;
};

// Shader binding tables: each record starts with the header that
// optixSbtRecordPackHeader writes for the record's program group.

#define OPTIX_SBT_RECORD_HEADER_SIZE ((std::size_t)32)
#define OPTIX_SBT_RECORD_ALIGNMENT 16ull

struct OptixShaderBindingTable {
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
};

// Acceleration structures.

enum OptixBuildFlags {
    OPTIX_BUILD_FLAG_NONE = 0,
    OPTIX_BUILD_FLAG_ALLOW_UPDATE = 1,
    OPTIX_BUILD_FLAG_PREFER_FAST_TRACE = 4,
};

enum OptixBuildOperation {
    OPTIX_BUILD_OPERATION_BUILD = 1,
    OPTIX_BUILD_OPERATION_UPDATE = 2,
};

struct OptixAccelBuildOptions {
    unsigned int buildFlags;
    OptixBuildOperation operation;
};

enum OptixVertexFormat {
    OPTIX_VERTEX_FORMAT_FLOAT3 = 1,
};

enum OptixIndicesFormat {
    OPTIX_INDICES_FORMAT_NONE = 0,
    OPTIX_INDICES_FORMAT_UNSIGNED_INT3 = 1,
};

enum { OPTIX_GEOMETRY_FLAG_NONE = 0 };

struct OptixBuildInputTriangleArray {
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
};

struct OptixBuildInputInstanceArray {
    CUdeviceptr instances;
    unsigned int numInstances;
};

enum OptixBuildInputType {
    OPTIX_BUILD_INPUT_TYPE_TRIANGLES = 1,
    OPTIX_BUILD_INPUT_TYPE_INSTANCES = 2,
};

struct OptixBuildInput {
    OptixBuildInputType type;
    union {
        OptixBuildInputTriangleArray triangleArray;
        OptixBuildInputInstanceArray instanceArray;
    };
};

struct OptixAccelBufferSizes {
    std::size_t outputSizeInBytes;
    std::size_t tempSizeInBytes;
    std::size_t tempUpdateSizeInBytes;
};

// Properties a build may emit; the module asks for none.
struct OptixAccelEmitDesc;

enum { OPTIX_INSTANCE_FLAG_NONE = 0, OPTIX_INSTANCE_FLAG_FLIP_TRIANGLE_FACING = 1u << 1 };

// One instance of an instance build input, 80 bytes in device memory.
struct OptixInstance {
    float transform[12];
    unsigned int instanceId;
    unsigned int sbtOffset;
    unsigned int visibilityMask;
    unsigned int flags;
    OptixTraversableHandle traversableHandle;
    unsigned int pad[2];
};

static_assert(sizeof(OptixInstance) == 80);
