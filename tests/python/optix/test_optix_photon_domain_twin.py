"""The area simulate_forward and simulate_flux cover on the module's test twin, its device programs running on the
host: a bounded scene takes the light on its bounding box's footprint whatever the sensor, a periodic one over the
sensor's orthographic extent (forward) or the tile (flux), the cases the CPU and Vulkan modules run too; a black
plane absorbs all the light entering at every sun angle, also in the box a refit leaves."""

import json

import numpy as np
import pytest

from forward_domain_scenes import BLACK_CASES, CASES, check_black, check_downwelling, check_grid
from optix_environment import TEST_LIBRARY, needs_twin, run_twin
from twin_programs import SETUP

pytestmark = needs_twin

N = 20000

CHILD = SETUP + """
import json
from forward_domain_scenes import BLACK_CASES, CASES, LAYERS, black_plane, black_prob_sun, plane

sim = to.Simulator(context, folder)
rows = {}
for case in CASES:
    s = plane(lambda: to.SceneManager(context), case)
    rows[case] = [sim.simulate_forward(s, 2, 2, LAYERS, {n})["grid"].tolist(),
                  sim.simulate_flux(s, 2, 2, {n}, 1)["downwelling"].tolist()]
for case in BLACK_CASES:
    s, p = black_plane(lambda: to.SceneManager(context), case), black_prob_sun(case)
    forward = sim.simulate_forward(s, 2, 2, LAYERS, {n}, prob_sun=p, track_incident=True)
    rows[case] = [forward["grid"].tolist(), sim.simulate_flux(s, 2, 2, {n}, 1, prob_sun=p)["downwelling"].tolist(),
                  forward["incident"].tolist()]
# The plane at nadir moved up 3 m and refit: the box follows it, and photons enter above it.
s = black_plane(lambda: to.SceneManager(context), "sun at 0")
s.update_instance_transform(0, np.float32([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 3]))
s.refit_instances()
forward = sim.simulate_forward(s, 2, 2, np.float32([2, 4]), {n}, track_incident=True)
rows["refit"] = [s.max_height(), np.asarray(s.aabb()).tolist(), forward["grid"].tolist(),
                 sim.simulate_flux(s, 2, 2, {n}, 1)["downwelling"].tolist(), forward["incident"].tolist()]
print(json.dumps(rows))
""".replace("{n}", str(N))


@pytest.fixture(scope="module")
def runs():
    done = run_twin(CHILD, TEST_LIBRARY)
    assert done.returncode == 0, done.stderr[-3000:]
    # The photon drivers print a line per call: the last line is the result.
    return json.loads(done.stdout.strip().splitlines()[-1])


@pytest.mark.parametrize("case", list(CASES))
def test_the_grid_holds_the_light_entering_the_area_the_scene_takes(runs, case):
    grid, downwelling = runs[case]
    check_grid(np.array(grid), case, N, optix=True)
    check_downwelling(np.array(downwelling), case, N)


@pytest.mark.parametrize("case", list(BLACK_CASES))
def test_a_black_plane_absorbs_the_light_entering_at_every_angle(runs, case):
    grid, downwelling, incident = runs[case]
    check_black(case, N, np.array(grid), np.array(downwelling), incident)


def test_a_refit_moves_the_box_photons_enter_by(runs):
    height, box, grid, downwelling, incident = runs["refit"]
    assert height == 3.0
    assert box == [[0.0, 0.0, 3.0], [10.0, 10.0, 3.0]]
    check_black("sun at 0", N, np.array(grid), np.array(downwelling), incident)
