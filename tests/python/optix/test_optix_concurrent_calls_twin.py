"""Two threads calling the OptiX module at once on the test twin (device programs registered), with the interpreter
lock released by the calls: two simulators over one scene, or one simulator over two scenes. Every call either
gives what it gives alone or is refused, the scene or the simulator being in use; no other outcome."""

import json

import pytest

from optix_environment import TEST_LIBRARY, needs_twin, run_twin
from twin_programs import SETUP

pytestmark = needs_twin

# A call meeting another call's run: no change was asked for.
SCENE_IN_USE = ("scene is in use by a simulation running on another thread (or one this code runs inside); use it after "
                "the simulation returns")
SIMULATOR_IN_USE = "simulator is in use by a running simulation; use it after the simulation returns"

CHILD = SETUP + """
import json, threading
from twin_call_scenes import plane

sims = [to.Simulator(context, folder) for _ in range(2)]
scenes = [plane(twin(sim)).scene for sim in sims]
calls = {
    "simulate": lambda sim, s: sim.simulate(s, 32, 4)["payload"],
    "run_energy_balance": lambda sim, s: sim.run_energy_balance(s, 0, 4096, 800, 50, 100, 0.3, 0.2, 0.9, True)[0],
    "simulate_four_component": lambda sim, s: sim.simulate_four_component(s, 2048, 0)["fractions"],
}
alone = {name: call(sims[0], scenes[0]) for name, call in calls.items()}
outcomes = {}

def work(sim, s):
    for _ in range(6):
        for name, call in calls.items():
            try:
                outcome = "alone" if np.array_equal(call(sim, s), alone[name]) else "different"
            except Exception as e:
                outcome = f"{type(e).__name__}: {e}"
            outcomes[outcome] = outcomes.get(outcome, 0) + 1

pairs = {pairs}
threads = [threading.Thread(target=work, args=pair) for pair in pairs]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(json.dumps(outcomes))
"""


# One simulator used by two threads had its tables and launch buffers rebuilt under a running launch ("twin
# optixTrace: hit record 0 beyond the table's 0", other images, crashes).
@pytest.mark.parametrize("pairs, refusal", [
    ("[(sims[0], scenes[0]), (sims[1], scenes[0])]", SCENE_IN_USE),
    ("[(sims[0], scenes[0]), (sims[0], scenes[0])]", SIMULATOR_IN_USE),
    ("[(sims[0], scenes[0]), (sims[0], scenes[1])]", SIMULATOR_IN_USE),
], ids=["two simulators, one scene", "one simulator, one scene", "one simulator, two scenes"])
def test_a_call_gives_what_it_gives_alone_or_is_refused_as_in_use(pairs, refusal):
    done = run_twin(CHILD.replace("{pairs}", pairs), TEST_LIBRARY)
    assert done.returncode == 0, done.stderr[-3000:]
    outcomes = json.loads(done.stdout.strip().splitlines()[-1])
    assert outcomes.get("alone", 0) > 0 and set(outcomes) <= {"alone", f"RuntimeError: {refusal}"}, outcomes
