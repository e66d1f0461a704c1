"""The four-component classification on the module's test twin, its device program running on the host: a turbid
crown labelled as on the other modules."""

import json

import numpy as np

from optix_environment import TEST_LIBRARY, needs_twin, run_twin
from scene_fixtures import CROWN_LABELS
from twin_programs import SETUP

pytestmark = needs_twin


def test_a_turbid_crown_is_leaf_at_its_boundary_whatever_its_leaf_area():
    done = run_twin(SETUP + """
import json
from scene_fixtures import crown_over_soil
sim = to.Simulator(context, folder)
s = crown_over_soil(to.SceneManager(context), 0.1)
print(json.dumps(sim.simulate_four_component(s, 16, 0)["labels"].tolist()))
""", TEST_LIBRARY)
    assert done.returncode == 0, done.stderr[-3000:]
    np.testing.assert_array_equal(json.loads(done.stdout.strip().splitlines()[-1]), CROWN_LABELS)


def test_a_launch_of_programs_never_registered_is_refused_naming_the_registration():
    # Without the registration the launch would run nothing and the labels would be whatever the device memory held.
    unregistered = SETUP.replace("assert emulation.tarn_optix_twin_register_programs() == 0\n", "")
    assert unregistered != SETUP
    done = run_twin(unregistered + """
from scene_fixtures import crown_over_soil
sim = to.Simulator(context, folder)
print(json.dumps(outcome(lambda: sim.simulate_four_component(crown_over_soil(to.SceneManager(context), 0.1), 16, 0))))
""", TEST_LIBRARY)
    assert done.returncode == 0, done.stderr[-3000:]
    kind, message = json.loads(done.stdout.strip().splitlines()[-1])
    assert kind == "RuntimeError"
    assert message.endswith(": optixLaunch: no program is registered for the ray-generation entry "
                            "__raygen__four_component (tarn_test_optix_register_program; the module's twin registers "
                            "its device programs with tarn_optix_twin_register_programs())"), message
