"""The leaf transport's refusals on the OptiX module's test twin, its device programs registered: the table every
module shares (leaf_transport_cases)."""

from leaf_transport_cases import check_outcomes, child_code
from optix_environment import TEST_LIBRARY, needs_twin, run_twin

pytestmark = needs_twin

PRELUDE = """
import os, tempfile
assert emulation.tarn_optix_twin_register_programs() == 0
context = to.OptiXContext()
folder = tempfile.mkdtemp()
for name in ("optical_hit", "optical_miss", "energy_balance_radiation"):
    with open(os.path.join(folder, name + ".ptx"), "w") as f:
        f.write(name)
simulator = to.Simulator(context, folder)

def new_scene():
    scene = to.SceneManager(context)
    scene.set_populate_primitive_soa(True)
    return scene

def leaf(scene, **arguments):
    return simulator.run_turbid_leaf_rrt(scene, **arguments)
"""


def test_bad_leaf_requests_are_refused_before_any_work():
    code, env = child_code(PRELUDE)
    check_outcomes(run_twin(code, TEST_LIBRARY, env), "optix")
