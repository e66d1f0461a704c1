#pragma once
// The OptiX host interface as this module calls it: every call goes through
// the process-wide function table that optix_init fills from the OptiX
// library. With TARN_OPTIX_SDK (a build against an SDK) the SDK's own
// declarations are used; otherwise our own (optix_types.h,
// optix_function_table.h), which hold only what the module calls. Such a
// build opens only the project's own test library (optix_init refuses any
// other), since its table layout is ours.

#if defined(TARN_OPTIX_SDK)
#include <optix.h>
#include <optix_stubs.h>
#else
#include "optix/api/optix_function_table.h"
#endif
