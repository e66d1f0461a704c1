#ifndef TARN_OPTIX_STAND_IN_STUBS_H
#define TARN_OPTIX_STAND_IN_STUBS_H
// Defines each host call of optix_stand_in_calls.h as a forward to its entry
// of the process-wide function table, which one translation unit defines by
// including optix_function_table_definition.h and an initialisation fills.
// The table exists only under its versioned name (OPTIX_FUNCTION_TABLE_SYMBOL).
// See ../README.md.

#include "optix_stand_in_calls.h"

#define TARN_OPTIX_STAND_IN_FORWARD(result, name, count, types)                   \
    inline result name(TARN_OPTIX_STAND_IN_NAMED(count, types)) {                 \
        return OPTIX_FUNCTION_TABLE_SYMBOL.name(TARN_OPTIX_STAND_IN_NAMES(count)); \
    }

extern "C" {
extern OptixFunctionTable OPTIX_FUNCTION_TABLE_SYMBOL;
TARN_OPTIX_STAND_IN_CALLS(TARN_OPTIX_STAND_IN_FORWARD)
}

#undef TARN_OPTIX_STAND_IN_FORWARD

#endif
