"""A long OptiX call goes in launch batches of a bounded number of items (and its kernels in batches of a bounded
number of elements), so that Ctrl-C is looked for between them; the cut must not show in the results. On the test
twin (device programs registered) each call gives, bit for bit, what it gives in one launch when its launches and
kernels are cut into batches of three items, which cuts through rows, samples and rays."""

import json

import pytest

from optix_environment import TEST_LIBRARY, needs_twin, run_twin
from twin_programs import SETUP

pytestmark = needs_twin

# name: (scene, call)
CALLS = {
    "simulate_four_component": ("plane", "sim.simulate_four_component(s, 13, 0)"),
    "run_energy_balance": ("plane", "sim.run_energy_balance(s, 0, 13, 800, 50, 100, 0.3, 0.2, 0.9, True)"),
    "run_energy_balance_multiband": ("plane", "sim.run_energy_balance_multiband(s, 1, n_samples=13)"),
    "run_turbid_leaf_rrt": ("leaf_cube", "sim.run_turbid_leaf_rrt(s, **leaf_args(w.cube, 9, samples=3))"),
    "simulate_lidar": ("plane", "sim.simulate_lidar(s, *pulses(3), beam_samples_per_dim=5)"),
    "simulate_lidar direct": ("plane", "sim.simulate_lidar(s, *pulses(3), direct_mode=True)"),
    # Twice: the second call continues the first's streams.
    "simulate_microwave": ("soils", "[sim.simulate_microwave(s, spp=7, **SOILS) for _ in range(2)]"),
    "simulate_active_microwave": ("soils", "[sim.simulate_active_microwave(s, spp=7, n_channels=4, **SOILS) "
                                           "for _ in range(2)]"),
    "_execute_turbid_radiation_field_optix": ("leaf_cube", "w.cube.radiation(rays=5)['groups']"),
    "solve_physiology_optix": ("plane", "to.solve_physiology_optix(sim, physiology_request(n=7, bands=2, seed=5))"),
}

CHILD = SETUP + """
import json
from physiology_requests import physiology_request
from twin_call_scenes import *

def plain(value):
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items() if k != "_execution"}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, np.ndarray):
        return [value.dtype.str, list(value.shape), value.tobytes().hex()]
    return value

results = []
for items in (0, 3):
    sim = to.Simulator(context, folder)
    sim._set_launch_limits_for_test(0, 0, 0, items)
    emulation.tarn_cuda_emulation_set_kernel_batch_items(items)
    w = {build}(twin(sim))
    s = w.scene
    results.append(plain({call}))
print(json.dumps(results))
"""


@pytest.mark.parametrize("name", sorted(CALLS))
def test_a_call_cut_into_batches_gives_what_it_gives_uncut(name):
    build, call = CALLS[name]
    done = run_twin(CHILD.replace("{build}", build).replace("{call}", call), TEST_LIBRARY)
    assert done.returncode == 0, done.stderr[-3000:]
    uncut, cut = json.loads(done.stdout.strip().splitlines()[-1])
    assert cut == uncut
