"""A table of calls run on one module in a child process, so that a crash fails the test instead of ending the
runner: the CPU and Vulkan modules in a plain child, the OptiX module on its test twin. The child's code, the
module's prelude and then the table, prints the rows as JSON and then "ok"."""

import json
import os
import sys

import pytest
from child_process import run_child

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "optix"))
from optix_environment import TEST_LIBRARY, TWIN, registered_programs_prelude, run_twin  # noqa: E402

TWIN_MODULE = "optix twin"

# Each prelude defines new_scene() and call(name, scene, **arguments) over the module's own scene-wide
# simulations: image, forward, flux, lidar, four, balance (one band), multiband and leaf, and those of its own
# (ENTRIES): brf on the CPU and Vulkan, the microwave runs on Vulkan and OptiX.
SIMULATION_PRELUDES = {
    "embree": """
import _trace_embree as m
new_scene = m.EmbreeSceneManager
ENTRIES = {"image": m.simulate_cpu, "forward": m.simulate_forward_cpu, "flux": m.simulate_flux_cpu,
           "lidar": m.simulate_lidar_cpu, "four": m.simulate_four_component_cpu, "balance": m.run_energy_balance_cpu,
           "multiband": m.run_energy_balance_multiband_cpu, "leaf": m.run_turbid_leaf_rrt_cpu,
           "brf": m.simulate_brf_cpu}
call = lambda name, scene, **arguments: ENTRIES[name](scene, **arguments)
""",
    "vulkan": """
import os, _trace_vulkan as m
context = m.VulkanContext()
new_scene = lambda: m.VulkanSceneManager(context, os.path.join(os.path.dirname(m.__file__), "trace_closest.spv"))
ENTRIES = {"image": "simulate_backward", "forward": "simulate_forward_radiation", "flux": "simulate_flux",
           "lidar": "simulate_lidar", "four": "simulate_four_component", "balance": "run_energy_balance_gpu",
           "multiband": "run_energy_balance_multiband_gpu", "leaf": "run_turbid_leaf_rrt_gpu", "brf": "simulate_brf",
           "microwave rays": "run_microwave_wavefront"}
call = lambda name, scene, **arguments: getattr(scene, ENTRIES[name])(**arguments)
""",
    "optix twin": registered_programs_prelude((
        "optical_hit", "optical_miss", "backward_optical", "backward_optical_diffuse", "backward_optical_sif_state",
        "backward_optical_reflected_sampled", "backward_optical_thermal", "backward_optical_turbid",
        "backward_optical_turbid_diffuse", "forward_optical", "forward_optical_constant", "forward_flux",
        "forward_flux_constant", "time_resolved_active", "time_resolved_active_constant", "four_component",
        "energy_balance_radiation", "energy_balance_radiation_mesh", "energy_balance_radiation_mesh_constant",
        "passive_microwave", "active_microwave", "microwave_hit", "microwave_miss")) + """
ENTRIES = {"image": "simulate", "forward": "simulate_forward", "flux": "simulate_flux", "lidar": "simulate_lidar",
           "four": "simulate_four_component", "balance": "run_energy_balance",
           "multiband": "run_energy_balance_multiband", "leaf": "run_turbid_leaf_rrt",
           "microwave": "simulate_microwave", "active microwave": "simulate_active_microwave"}
call = lambda name, scene, **arguments: getattr(simulator, ENTRIES[name])(scene, **arguments)
""",
}

# The start of a table over those: its imports, a 2 m square ground under a camera 10 m above it, and the
# arguments of a leaf transport of one sample at (1, 1, 1.5) in medium 0 of a scene of two instances.
SCENE_TABLE_HEAD = """
import json
import numpy as np
from host_compiler import set_field_program_requirements

UP = np.float32([[0, 0, 1]] * 4)
GROUND = np.float32([[0, 0, 0], [2, 0, 0], [2, 2, 0], [0, 2, 0]])
SQUARE = [[0, 1, 2], [0, 2, 3]]
CAMERA = np.float32([1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 10, 0, 0, 0, 1])
LEAF = dict(positions=np.float32([[1, 1, 1.5]]), normals=np.float32([[0, 0, 1]]), medium_ids=np.int32([0]),
            instance_ids=np.int32([1]), active_medium_offsets=np.int32([0, 0]), active_medium_ids=np.zeros(0, np.int32),
            active_instance_ids=np.zeros(0, np.int32), n_bands=1, rays_per_sample=4, max_depth=4,
            sun_irradiance=np.float32([800]), sky_diffuse_radiance=np.float32([30]),
            medium_reflectance=np.float32([[0.1]]), medium_back_reflectance=np.float32([[0.1]]),
            medium_transmittance=np.float32([[0.1]]), instance_lw_radiance=np.float32([300, 300]),
            instance_emissivity=np.float32([0.9, 0.9]), sun_dir_x=0.0, sun_dir_y=0.0, sun_dir_z=1.0)
"""



def table_rows(module, code, timeout=120):
    """The rows that `code` prints on `module` ("embree", "vulkan" or "optix twin", which is skipped where its
    twin is not built)."""
    if module == TWIN_MODULE and (TWIN is None or TEST_LIBRARY is None):
        pytest.skip("the OptiX module's test twin and test library are not built")
    done = run_twin(code, TEST_LIBRARY, timeout=timeout) if module == TWIN_MODULE else run_child(code, timeout)
    lines = done.stdout.strip().splitlines()
    assert done.returncode == 0 and lines[-1:] == ["ok"], (
        f"child exited {done.returncode}\n--- stdout\n{done.stdout[-3000:]}\n--- stderr\n{done.stderr[-3000:]}")
    return json.loads(lines[-2])
