"""The joint thermo-physiology process of the OptiX module on its test twin: the CPU module's solution on the
shared joint scenes (the coupling loop on the device), the pre-commit validation proved by the injected faults, the
hooks and the commit's generations, and the arguments refused before any work."""

import numpy as np
import pytest
from optix_environment import needs_twin
from test_optix_turbid_processes_twin import CPU_MODULE, PROCESS_MODULE, run

pytestmark = needs_twin

TEMPERATURES = ("temperature", "temperature_sunlit", "temperature_shaded")
OWN = {"backend", "executor"}

PARITY = """
import numpy as np
from joint_run_scenes import JointCube

def plain(value):
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, np.ndarray):
        return value.astype(np.float64 if value.dtype.kind == "f" else value.dtype).tolist()
    return value

# The leaf one-sided: its lower face looks into the medium the cube's wall bounds, where the modules' leaf
# transports differ (as on the Vulkan module).
def request(terrain):
    r = cube.request(turbid=False, terrain=terrain)
    r["sidedness"][0] = 1.0
    return r

cube = JointCube(m)
out = {name: plain(cube.run(request(terrain))) for name, terrain in (("mesh", False), ("mesh_terrain", True))}
print(json.dumps(out))
print("ok")
"""


def test_same_solution_as_the_cpu_module():
    host, device = run(CPU_MODULE, PARITY), run(PROCESS_MODULE, PARITY)
    for scene in ("mesh", "mesh_terrain"):
        expected, result = host[scene], device[scene]
        assert (result["converged"], result["iterations"]) == (expected["converged"], expected["iterations"]) == (
            True, expected["iterations"]), scene
        assert result["executor"] == "optix.cuda.joint_thermo_physiology" and result["backend"] == "optix"
        assert list(result) == list(expected)
        for key, value in expected.items():
            if key in OWN or key == "state_id" or not isinstance(value, list) or not value:
                continue
            if isinstance(value[0], float):
                tolerance = {"rtol": 0, "atol": 1e-3} if key in TEMPERATURES else {"rtol": 1e-4, "atol": 1e-6}
                np.testing.assert_allclose(result[key], value, err_msg=f"{scene} {key}", **tolerance)
            else:
                assert result[key] == value, f"{scene} {key}"
