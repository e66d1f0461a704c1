#ifndef TARN_OPTIX_STAND_IN_OPTIX_H
#define TARN_OPTIX_STAND_IN_OPTIX_H
// Stand-in for the OptiX SDK 9.1 headers (see ../../README.md): the release
// number (major * 10000 + minor * 100 + micro) and the host declarations.

#define OPTIX_VERSION 90100

#ifdef __CUDACC__
#error "the OptiX SDK stand-in has no device declarations"
#endif
#include "optix_host.h"

#endif
