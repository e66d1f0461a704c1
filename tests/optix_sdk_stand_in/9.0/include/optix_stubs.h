#ifndef TARN_OPTIX_STAND_IN_OPTIX_STUBS_H
#define TARN_OPTIX_STAND_IN_OPTIX_STUBS_H
// Stand-in for the OptiX SDK 9.0 headers (see ../../README.md): the host calls
// through the function table.

#include "optix_function_table.h"
#include "optix_host.h"

#include "../../shared/optix_stand_in_stubs.h"

#endif
