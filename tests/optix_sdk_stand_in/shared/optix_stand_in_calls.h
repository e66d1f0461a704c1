/*
 * Holds the list of OptiX host calls as one macro that applies a caller's macro, CALL, to each
 * entry, so that declarations, forwards and table entries can be made from the same text. Two
 * helper families turn an entry into code: NAMED gives the parameter list with names, and NAMES
 * gives the same names as arguments. Both are chosen by the entry's parameter count, which must
 * equal the number of types in its parentheses. A new call therefore needs just one new entry, as
 * long as it has at most 12 parameters.
 */
#ifndef TARN_OPTIX_STAND_IN_CALLS_H
#define TARN_OPTIX_STAND_IN_CALLS_H
// The OptiX host calls the module makes, each written once as what the binary
// interface fixes of it: its result type, its name and its parameter types in
// order. optix_host.h declares the calls from this list, optix_stubs.h
// defines each as a forward to its entry of the function table, and the
// table types those entries by the declarations. See ../README.md.

// CALL(result type, name, number of parameters, (parameter types))
#define TARN_OPTIX_STAND_IN_CALLS(CALL) \
    CALL(const char*, optixGetErrorName, 1, (OptixResult)) \
    CALL(const char*, optixGetErrorString, 1, (OptixResult)) \
    CALL(OptixResult, optixDeviceContextCreate, 3, (CUcontext, const OptixDeviceContextOptions*, OptixDeviceContext*)) \
    CALL(OptixResult, optixDeviceContextDestroy, 1, (OptixDeviceContext)) \
    CALL(OptixResult, optixDeviceContextSetCacheEnabled, 2, (OptixDeviceContext, int)) \
    CALL(OptixResult, optixDeviceContextSetCacheLocation, 2, (OptixDeviceContext, const char*)) \
    CALL(OptixResult, optixDeviceContextGetCacheEnabled, 2, (OptixDeviceContext, int*)) \
    CALL(OptixResult, optixDeviceContextGetCacheLocation, 3, (OptixDeviceContext, char*, size_t)) \
    CALL(OptixResult, optixDeviceContextGetCacheDatabaseSizes, 3, (OptixDeviceContext, size_t*, size_t*)) \
    CALL(OptixResult, optixModuleCreateWithTasks, 9, \
         (OptixDeviceContext, const OptixModuleCompileOptions*, const OptixPipelineCompileOptions*, const char*, \
          size_t, char*, size_t*, OptixModule*, OptixTask*)) \
    CALL(OptixResult, optixModuleGetCompilationState, 2, (OptixModule, OptixModuleCompileState*)) \
    CALL(OptixResult, optixModuleDestroy, 1, (OptixModule)) \
    CALL(OptixResult, optixTaskExecute, 4, (OptixTask, OptixTask*, unsigned int, unsigned int*)) \
    CALL(OptixResult, optixProgramGroupCreate, 7, \
         (OptixDeviceContext, const OptixProgramGroupDesc*, unsigned int, const OptixProgramGroupOptions*, char*, \
          size_t*, OptixProgramGroup*)) \
    CALL(OptixResult, optixProgramGroupDestroy, 1, (OptixProgramGroup)) \
    CALL(OptixResult, optixPipelineCreate, 8, \
         (OptixDeviceContext, const OptixPipelineCompileOptions*, const OptixPipelineLinkOptions*, \
          const OptixProgramGroup*, unsigned int, char*, size_t*, OptixPipeline*)) \
    CALL(OptixResult, optixPipelineDestroy, 1, (OptixPipeline)) \
    CALL(OptixResult, optixPipelineSetStackSize, 5, \
         (OptixPipeline, unsigned int, unsigned int, unsigned int, unsigned int)) \
    CALL(OptixResult, optixAccelComputeMemoryUsage, 5, \
         (OptixDeviceContext, const OptixAccelBuildOptions*, const OptixBuildInput*, unsigned int, \
          OptixAccelBufferSizes*)) \
    CALL(OptixResult, optixAccelBuild, 12, \
         (OptixDeviceContext, CUstream, const OptixAccelBuildOptions*, const OptixBuildInput*, unsigned int, \
          CUdeviceptr, size_t, CUdeviceptr, size_t, OptixTraversableHandle*, const OptixAccelEmitDesc*, \
          unsigned int)) \
    CALL(OptixResult, optixSbtRecordPackHeader, 2, (OptixProgramGroup, void*)) \
    CALL(OptixResult, optixLaunch, 8, \
         (OptixPipeline, CUstream, CUdeviceptr, size_t, const OptixShaderBindingTable*, unsigned int, \
          unsigned int, unsigned int))

// A parameter list of n types with its parameters named by place (p1, p2,
// ...), and those names as an argument list.
#define TARN_OPTIX_STAND_IN_NAMED(n, types) TARN_OPTIX_STAND_IN_NAMED_##n types
// The count is pasted onto the macro's name, and an operand of ## is not expanded first. It must
// arrive as a plain number such as 3; a macro standing for 3 would be pasted by its own name.
#define TARN_OPTIX_STAND_IN_NAMES(n) TARN_OPTIX_STAND_IN_NAMES_##n

// The end of the recursion. The name is written after the type, so a type must be one that allows
// this: pointers do, but a raw function pointer or array type would need a typedef.
#define TARN_OPTIX_STAND_IN_NAMED_1(a) a p1
// Each level names its last type and leaves the rest to the level below. For
// optixDeviceContextSetCacheEnabled, (OptixDeviceContext, int) with count 2 becomes
// "OptixDeviceContext p1, int p2". A count that disagrees with the types gives the macro the wrong
// number of arguments, and compilation stops.
#define TARN_OPTIX_STAND_IN_NAMED_2(a, b) TARN_OPTIX_STAND_IN_NAMED_1(a), b p2
#define TARN_OPTIX_STAND_IN_NAMED_3(a, b, c) TARN_OPTIX_STAND_IN_NAMED_2(a, b), c p3
#define TARN_OPTIX_STAND_IN_NAMED_4(a, b, c, d) TARN_OPTIX_STAND_IN_NAMED_3(a, b, c), d p4
#define TARN_OPTIX_STAND_IN_NAMED_5(a, b, c, d, e) TARN_OPTIX_STAND_IN_NAMED_4(a, b, c, d), e p5
#define TARN_OPTIX_STAND_IN_NAMED_6(a, b, c, d, e, f) TARN_OPTIX_STAND_IN_NAMED_5(a, b, c, d, e), f p6
#define TARN_OPTIX_STAND_IN_NAMED_7(a, b, c, d, e, f, g) TARN_OPTIX_STAND_IN_NAMED_6(a, b, c, d, e, f), g p7
#define TARN_OPTIX_STAND_IN_NAMED_8(a, b, c, d, e, f, g, h) TARN_OPTIX_STAND_IN_NAMED_7(a, b, c, d, e, f, g), h p8
#define TARN_OPTIX_STAND_IN_NAMED_9(a, b, c, d, e, f, g, h, i) TARN_OPTIX_STAND_IN_NAMED_8(a, b, c, d, e, f, g, h), i p9
// No call in the list has 10 or 11 parameters; these two levels are there because the 12-parameter
// one expands through them.
#define TARN_OPTIX_STAND_IN_NAMED_10(a, b, c, d, e, f, g, h, i, j) \
    TARN_OPTIX_STAND_IN_NAMED_9(a, b, c, d, e, f, g, h, i), j p10
#define TARN_OPTIX_STAND_IN_NAMED_11(a, b, c, d, e, f, g, h, i, j, k) \
    TARN_OPTIX_STAND_IN_NAMED_10(a, b, c, d, e, f, g, h, i, j), k p11
// The longest form, used by optixAccelBuild. A call with 13 parameters would need another level
// here and another in NAMES below.
#define TARN_OPTIX_STAND_IN_NAMED_12(a, b, c, d, e, f, g, h, i, j, k, l) \
    TARN_OPTIX_STAND_IN_NAMED_11(a, b, c, d, e, f, g, h, i, j, k), l p12

// These take no types, so the count alone decides how many names come out. It has to be the count
// given to NAMED, or a forward would pass on a different number of arguments than it received.
#define TARN_OPTIX_STAND_IN_NAMES_1 p1
#define TARN_OPTIX_STAND_IN_NAMES_2 TARN_OPTIX_STAND_IN_NAMES_1, p2
// Built up in the same way: count 3 expands through 2 and 1 to "p1, p2, p3", in the order in which
// NAMED declares them.
#define TARN_OPTIX_STAND_IN_NAMES_3 TARN_OPTIX_STAND_IN_NAMES_2, p3
#define TARN_OPTIX_STAND_IN_NAMES_4 TARN_OPTIX_STAND_IN_NAMES_3, p4
#define TARN_OPTIX_STAND_IN_NAMES_5 TARN_OPTIX_STAND_IN_NAMES_4, p5
#define TARN_OPTIX_STAND_IN_NAMES_6 TARN_OPTIX_STAND_IN_NAMES_5, p6
#define TARN_OPTIX_STAND_IN_NAMES_7 TARN_OPTIX_STAND_IN_NAMES_6, p7
#define TARN_OPTIX_STAND_IN_NAMES_8 TARN_OPTIX_STAND_IN_NAMES_7, p8
#define TARN_OPTIX_STAND_IN_NAMES_9 TARN_OPTIX_STAND_IN_NAMES_8, p9
#define TARN_OPTIX_STAND_IN_NAMES_10 TARN_OPTIX_STAND_IN_NAMES_9, p10
#define TARN_OPTIX_STAND_IN_NAMES_11 TARN_OPTIX_STAND_IN_NAMES_10, p11
#define TARN_OPTIX_STAND_IN_NAMES_12 TARN_OPTIX_STAND_IN_NAMES_11, p12

#endif
