#ifndef TARN_OPTIX_STAND_IN_TABLE_DEFINITION_H
#define TARN_OPTIX_STAND_IN_TABLE_DEFINITION_H
// The one definition of the function table, for the translation unit that
// fills it. See ../README.md.

extern "C" {
OptixFunctionTable OPTIX_FUNCTION_TABLE_SYMBOL;
}

#endif
