"""Child code that readies the module's test twin to run its device programs: the programs registered with the
test library, module files of their names in `folder` (the twin's loader reads only the names), the sampling kernel
file, and `twin(sim)`, the module in the CPU module's shape over a simulator (optix_turbid_twin.CpuShaped). Run it
with run_twin(..., TEST_LIBRARY)."""

SETUP = """
import os, tempfile
import numpy as np
from optix_turbid_twin import CpuShaped, sampling_kernel_file

context = to.OptiXContext()
assert emulation.tarn_optix_twin_register_programs() == 0
folder = tempfile.mkdtemp()
for name in ["optical_hit", "optical_miss", "microwave_hit", "microwave_miss", "passive_microwave", "active_microwave",
             "backward_optical", "backward_optical_diffuse", "backward_optical_turbid_diffuse", "forward_optical",
             "forward_optical_constant", "forward_flux_constant",
             "four_component", "energy_balance_radiation", "energy_balance_radiation_mesh_constant",
             "time_resolved_active_constant"]:
    with open(os.path.join(folder, name + ".ptx"), "w") as f:
        f.write(name)
kernels = sampling_kernel_file()
twin = lambda sim: CpuShaped(to, context, kernels, sim)
"""
