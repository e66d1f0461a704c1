#ifndef TARN_OPTIX_STAND_IN_HOST_H
#define TARN_OPTIX_STAND_IN_HOST_H
// Declares the host calls of optix_stand_in_calls.h, with C linkage;
// optix_stubs.h defines them. See ../README.md.

#include "optix_stand_in_calls.h"

#define TARN_OPTIX_STAND_IN_DECLARE(result, name, count, types) result name types;

extern "C" {
TARN_OPTIX_STAND_IN_CALLS(TARN_OPTIX_STAND_IN_DECLARE)
}

#undef TARN_OPTIX_STAND_IN_DECLARE

#endif
