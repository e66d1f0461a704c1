#ifndef TARN_OPTIX_STAND_IN_OPTIX_FUNCTION_TABLE_DEFINITION_H
#define TARN_OPTIX_STAND_IN_OPTIX_FUNCTION_TABLE_DEFINITION_H
// Stand-in for the OptiX SDK 9.0 headers (see ../../README.md): the one
// definition of the function table, for the translation unit that fills it.

#include "optix_function_table.h"

#include "../../shared/optix_stand_in_table_definition.h"

#endif
