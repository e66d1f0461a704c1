#ifndef TARN_OPTIX_STAND_IN_OPTIX_TYPES_H
#define TARN_OPTIX_STAND_IN_OPTIX_TYPES_H
// Stand-in for the OptiX SDK 9.0 headers (see ../../README.md): the host
// types, with the module and pipeline options in 9.0's layout.

#include "../../shared/optix_stand_in_types.h"

struct OptixModuleCompileOptions {
    int maxRegisterCount;
    OptixCompileOptimizationLevel optLevel;
    OptixCompileDebugLevel debugLevel;
    const OptixModuleCompileBoundValueEntry* boundValues;
    unsigned int numBoundValues;
    unsigned int numPayloadTypes;
    const OptixPayloadType* payloadTypes;
};

struct OptixPipelineCompileOptions {
    int usesMotionBlur;
    unsigned int traversableGraphFlags;
    int numPayloadValues;
    int numAttributeValues;
    unsigned int exceptionFlags;
    const char* pipelineLaunchParamsVariableName;
    unsigned int usesPrimitiveTypeFlags;
    int allowOpacityMicromaps;
    int allowClusteredGeometry;
};

struct OptixPipelineLinkOptions {
    unsigned int maxTraceDepth;
};

#endif
