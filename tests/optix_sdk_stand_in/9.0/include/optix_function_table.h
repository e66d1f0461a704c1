#ifndef TARN_OPTIX_STAND_IN_OPTIX_FUNCTION_TABLE_H
#define TARN_OPTIX_STAND_IN_OPTIX_FUNCTION_TABLE_H
// Stand-in for the OptiX SDK 9.0 headers (see ../../README.md): the interface
// version the SDK asks a driver for and its function table.

#define OPTIX_ABI_VERSION 105

#include "optix_types.h"

#include <cuda.h>

#include "../../shared/optix_stand_in_table.h"

static_assert(sizeof(OptixFunctionTable) == 52 * sizeof(void*), "the public table of interface version 105");

#endif
