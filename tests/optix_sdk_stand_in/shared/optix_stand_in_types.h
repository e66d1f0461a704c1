/*
 * Gives the OptiX host calls their shared vocabulary: result codes, handles, option structs, and
 * the descriptions of program groups, binding tables and builds. There are no functions here. A
 * caller fills a struct and passes its address to a host call, so both sides depend on member
 * order, member width and numeric values staying exactly as they are. Two structs, the program
 * group description and the build input, are tagged unions whose leading enum says which member
 * holds data. Device addresses and traversable handles travel as 64-bit integers, while the other
 * handles are pointers to structs that are never completed.
 */
#ifndef TARN_OPTIX_STAND_IN_TYPES_H
#define TARN_OPTIX_STAND_IN_TYPES_H
// The OptiX host types the module and its tests use that are the same in the
// SDK releases the stand-in covers (9.0 and 9.1): the public names, the
// public values and the members in public order with their public types,
// written as C++ declarations of this project (the module is C++). Types the
// module only points to are left incomplete, as it never looks inside them.
// See ../README.md.

#include <stddef.h>

// The SDK declares the device address type itself, as <cuda.h> does.
using CUdeviceptr = unsigned long long;

// Success is the only zero value, so a caller can compare with OPTIX_SUCCESS and treat everything
// else as a failure.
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
    OPTIX_ERROR_UNKNOWN = 7999
};

// Opaque handles.
using OptixDeviceContext = struct OptixDeviceContext_t*;
using OptixModule = struct OptixModule_t*;
using OptixProgramGroup = struct OptixProgramGroup_t*;
using OptixPipeline = struct OptixPipeline_t*;
using OptixTask = struct OptixTask_t*;
using OptixTraversableHandle = unsigned long long;

// The device context. Its log callback takes the level, the tag, the message
// and the caller's data pointer.
using OptixLogCallback = void (*)(unsigned int, const char*, const char*, void*);

enum OptixDeviceContextValidationMode {
    OPTIX_DEVICE_CONTEXT_VALIDATION_MODE_OFF = 0,
    // This value does not fit a signed int, so the enum's underlying type becomes unsigned int. It
    // still takes four bytes, which the options struct below relies on for its layout.
    OPTIX_DEVICE_CONTEXT_VALIDATION_MODE_ALL = 0xFFFFFFFF
};

struct OptixDeviceContextOptions {
    OptixLogCallback logCallbackFunction;
    void* logCallbackData;
    // An upper bound, not an exact match: a callback set up with level 2 gets errors and anything
    // more severe, but no warnings.
    int logCallbackLevel;
    OptixDeviceContextValidationMode validationMode;
};

// Modules.
enum OptixCompileOptimizationLevel {
    OPTIX_COMPILE_OPTIMIZATION_DEFAULT = 0,
    OPTIX_COMPILE_OPTIMIZATION_LEVEL_0 = 0x2340
};

enum OptixCompileDebugLevel {
    OPTIX_COMPILE_DEBUG_LEVEL_DEFAULT = 0,
    OPTIX_COMPILE_DEBUG_LEVEL_NONE = 0x2350
};

struct OptixModuleCompileBoundValueEntry;
struct OptixPayloadType;

// An impending failure is not a final state: some task has failed while others are still
// unfinished. A caller that polls has to wait for FAILED or COMPLETED before it treats the compile
// as over.
enum OptixModuleCompileState {
    OPTIX_MODULE_COMPILE_STATE_NOT_STARTED = 0x2360,
    OPTIX_MODULE_COMPILE_STATE_STARTED = 0x2361,
    OPTIX_MODULE_COMPILE_STATE_IMPENDING_FAILURE = 0x2362,
    OPTIX_MODULE_COMPILE_STATE_FAILED = 0x2363,
    OPTIX_MODULE_COMPILE_STATE_COMPLETED = 0x2364
};

enum OptixTraversableGraphFlags {
    OPTIX_TRAVERSABLE_GRAPH_FLAG_ALLOW_ANY = 0
};

enum OptixExceptionFlags {
    OPTIX_EXCEPTION_FLAG_NONE = 0
};

// Program groups.
enum OptixProgramGroupKind {
    OPTIX_PROGRAM_GROUP_KIND_RAYGEN = 0x2421,
    OPTIX_PROGRAM_GROUP_KIND_MISS = 0x2422,
    OPTIX_PROGRAM_GROUP_KIND_EXCEPTION = 0x2423,
    OPTIX_PROGRAM_GROUP_KIND_HITGROUP = 0x2424,
    OPTIX_PROGRAM_GROUP_KIND_CALLABLES = 0x2425
};

enum OptixProgramGroupFlags {
    OPTIX_PROGRAM_GROUP_FLAGS_NONE = 0
};

struct OptixProgramGroupSingleModule {
    OptixModule module;
    const char* entryFunctionName;
};

// Each of the three stages is a module with its entry name. A stage the group does not use has
// both of them null.
struct OptixProgramGroupHitgroup {
    OptixModule moduleCH;
    const char* entryFunctionNameCH;
    OptixModule moduleAH;
    const char* entryFunctionNameAH;
    OptixModule moduleIS;
    const char* entryFunctionNameIS;
};

struct OptixProgramGroupCallables {
    OptixModule moduleDC;
    const char* entryFunctionNameDC;
    OptixModule moduleCC;
    const char* entryFunctionNameCC;
};

// The kind has to agree with the union member that was filled, as nothing else tells a reader
// which one is live. Raygen, miss and exception share one struct type, while the hit group, with
// six pointers, sets the size of the union.
struct OptixProgramGroupDesc {
    OptixProgramGroupKind kind;
    unsigned int flags;
    union {
        OptixProgramGroupSingleModule raygen;
        OptixProgramGroupSingleModule miss;
        OptixProgramGroupSingleModule exception;
        OptixProgramGroupCallables callables;
        OptixProgramGroupHitgroup hitgroup;
    };
};

struct OptixProgramGroupOptions {
    const OptixPayloadType* payloadType;
};

// Shader binding tables.
#define OPTIX_SBT_RECORD_HEADER_SIZE ((size_t)32)
// Record addresses and strides are multiples of this. A record with the 32-byte header and 20
// bytes of data is 52 bytes long, so its stride has to be 64.
#define OPTIX_SBT_RECORD_ALIGNMENT 16ull

// Ray generation and exception have a single record, so an address is enough. The other kinds are
// arrays, where record i lies at base + i * stride.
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
    // The flags are single bits that are combined in an unsigned int: ALLOW_UPDATE with
    // PREFER_FAST_TRACE is 1 | 4 = 5, which is no enumerator of its own.
    OPTIX_BUILD_FLAG_NONE = 0,
    OPTIX_BUILD_FLAG_ALLOW_UPDATE = 1u << 0,
    OPTIX_BUILD_FLAG_ALLOW_COMPACTION = 1u << 1,
    OPTIX_BUILD_FLAG_PREFER_FAST_TRACE = 1u << 2,
    OPTIX_BUILD_FLAG_PREFER_FAST_BUILD = 1u << 3
};

enum OptixBuildOperation {
    OPTIX_BUILD_OPERATION_BUILD = 0x2161,
    OPTIX_BUILD_OPERATION_UPDATE = 0x2162
};

struct OptixMotionOptions {
    unsigned short numKeys;
    unsigned short flags;
    float timeBegin;
    float timeEnd;
};

struct OptixAccelBuildOptions {
    unsigned int buildFlags;
    OptixBuildOperation operation;
    OptixMotionOptions motionOptions;
};

enum OptixVertexFormat {
    OPTIX_VERTEX_FORMAT_NONE = 0,
    OPTIX_VERTEX_FORMAT_FLOAT3 = 0x2121
};

enum OptixIndicesFormat {
    OPTIX_INDICES_FORMAT_NONE = 0,
    OPTIX_INDICES_FORMAT_UNSIGNED_SHORT3 = 0x2102,
    OPTIX_INDICES_FORMAT_UNSIGNED_INT3 = 0x2103
};

enum OptixTransformFormat {
    OPTIX_TRANSFORM_FORMAT_NONE = 0
};

enum OptixGeometryFlags {
    OPTIX_GEOMETRY_FLAG_NONE = 0
};

struct OptixBuildInputTriangleArray {
    // A host array of device addresses, one per motion key, unlike the index buffer below, which
    // is a device address itself.
    const CUdeviceptr* vertexBuffers;
    unsigned int numVertices;
    OptixVertexFormat vertexFormat;
    unsigned int vertexStrideInBytes;
    CUdeviceptr indexBuffer;
    unsigned int numIndexTriplets;
    OptixIndicesFormat indexFormat;
    unsigned int indexStrideInBytes;
    CUdeviceptr preTransform;
    // A host array with one entry of geometry flags for each of the numSbtRecords records.
    const unsigned int* flags;
    unsigned int numSbtRecords;
    CUdeviceptr sbtIndexOffsetBuffer;
    unsigned int sbtIndexOffsetSizeInBytes;
    unsigned int sbtIndexOffsetStrideInBytes;
    unsigned int primitiveIndexOffset;
    OptixTransformFormat transformFormat;
};

struct OptixBuildInputInstanceArray {
    CUdeviceptr instances;
    unsigned int numInstances;
    unsigned int instanceStride;
};

enum OptixBuildInputType {
    OPTIX_BUILD_INPUT_TYPE_TRIANGLES = 0x2141,
    OPTIX_BUILD_INPUT_TYPE_CUSTOM_PRIMITIVES = 0x2142,
    OPTIX_BUILD_INPUT_TYPE_INSTANCES = 0x2143,
    OPTIX_BUILD_INPUT_TYPE_INSTANCE_POINTERS = 0x2144
};

// The input kinds the module does not build take the rest of the union's
// fixed size.
struct OptixBuildInput {
    // Says which union member is valid. With 8-byte pointers the union starts at byte 8, so one
    // input takes 8 + 1024 = 1032 bytes, which is the step between the elements of an input array.
    OptixBuildInputType type;
    union {
        OptixBuildInputTriangleArray triangleArray;
        OptixBuildInputInstanceArray instanceArray;
        char pad[1024];
    };
};

struct OptixAccelBufferSizes {
    size_t outputSizeInBytes;
    size_t tempSizeInBytes;
    size_t tempUpdateSizeInBytes;
};

struct OptixAccelEmitDesc;

enum OptixInstanceFlags {
    OPTIX_INSTANCE_FLAG_NONE = 0,
    OPTIX_INSTANCE_FLAG_DISABLE_TRIANGLE_FACE_CULLING = 1u << 0,
    OPTIX_INSTANCE_FLAG_FLIP_TRIANGLE_FACING = 1u << 1
};

// The transform is a 3x4 matrix in row order. It takes 48 bytes, the four integers 16, the handle
// 8 and the padding 8: 80 in all, a multiple of 16, so instances packed in an array keep a 16-byte
// alignment.
struct OptixInstance {
    float transform[12];
    unsigned int instanceId;
    unsigned int sbtOffset;
    unsigned int visibilityMask;
    unsigned int flags;
    OptixTraversableHandle traversableHandle;
    unsigned int pad[2];
};

#endif
