#ifndef TARN_OPTIX_STAND_IN_OPTIX_TYPES_H
#define TARN_OPTIX_STAND_IN_OPTIX_TYPES_H
// Stand-in for the OptiX SDK 9.1 headers (see ../../README.md): the host
// types, with the module and pipeline options in 9.1's layout.

#include "../../shared/optix_stand_in_types.h"

// 9.1 added the base module, after the payload types (48 bytes).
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

// 9.1 added the launch-parameter size, which a driver checks against the
// variable the name names.
struct OptixPipelineCompileOptions {
    int usesMotionBlur;
    unsigned int traversableGraphFlags;
    int numPayloadValues;
    int numAttributeValues;
    unsigned int exceptionFlags;
    const char* pipelineLaunchParamsVariableName;
    size_t pipelineLaunchParamsSizeInBytes;
    unsigned int usesPrimitiveTypeFlags;
    int allowOpacityMicromaps;
    int allowClusteredGeometry;
};

// 9.1 takes the call depths and the traversable graph depth at link time.
struct OptixPipelineLinkOptions {
    unsigned int maxTraceDepth;
    unsigned int maxContinuationCallableDepth;
    unsigned int maxDirectCallableDepthFromState;
    unsigned int maxDirectCallableDepthFromTraversal;
    unsigned int maxTraversableGraphDepth;
};

#endif
