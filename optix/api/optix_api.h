#pragma once
// The OptiX host interface as this module calls it: every call goes through
// the process-wide function table that optix_init fills from the OptiX
// library. With TARN_OPTIX_SDK (a build against an SDK) the SDK's own
// declarations are used; otherwise our own (optix_types.h,
// optix_function_table.h), which hold only what the module calls. Such a
// build opens only the project's own test library (optix_init refuses any
// other), since its table layout is ours.
//
// Only a target that links the build's declarations (tarn_optix_declarations,
// or a stand-in SDK's) may include it: any other would compile on our own
// declarations in a build against an SDK, and read the SDK's table by our
// layout. Code that needs only the CUDA side includes optix/device/.
#if !defined(TARN_OPTIX_DECLARATIONS)
#error "optix/api/optix_api.h: this target does not link the build's OptiX declarations (tarn_optix_declarations)"
#endif

#if defined(TARN_OPTIX_SDK)
#include <optix.h>
#include <optix_stubs.h>
#else
#include "optix/api/optix_function_table.h"
#endif
