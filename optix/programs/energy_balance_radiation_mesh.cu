// Module "energy_balance_radiation_mesh": the multiband energy balance of scenes
// without turbid media, with the family's miss and closest hit. The twin
// registers these entries once, by name, from energy_balance_radiation.cu.
#if defined(__CUDACC__)
#include "optix/programs/energy_balance_mesh_entries.h"
#endif
