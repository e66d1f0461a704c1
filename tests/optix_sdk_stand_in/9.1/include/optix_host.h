#ifndef TARN_OPTIX_STAND_IN_OPTIX_HOST_H
#define TARN_OPTIX_STAND_IN_OPTIX_HOST_H
// Stand-in for the OptiX SDK 9.1 headers (see ../../README.md): the host calls.

#include "optix_types.h"

#include <cuda.h>

#include "../../shared/optix_stand_in_host.h"

#endif
