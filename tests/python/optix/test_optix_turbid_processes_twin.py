"""The turbid process units of the OptiX module on its test twin: their functions, what they refuse before any
work, and the scene left as it was."""

import json

from optix_environment import TEST_LIBRARY, needs_twin, run_twin

pytestmark = needs_twin

REFUSALS = """
from turbid_domain_fixtures import config
from turbid_meshes import component, cube, domain
import tempfile
context = to.OptiXContext()
sim = to.Simulator(context, tempfile.mkdtemp())
scene = to.SceneManager(context)
call = to._execute_turbid_static_physiology_optix
before = to._debug_turbid_state_residency_optix(scene)
rows = {
    "unknown domain": outcome(lambda: call(sim, scene, 12345, {})),
    "keywords": outcome(lambda: call(simulator=sim, scene=scene, domain_id=1, request={})),
    "float domain": outcome(lambda: call(sim, scene, 1.0, {})),
    "negative domain": outcome(lambda: call(sim, scene, -1, {})),
    "no simulator": outcome(lambda: call(None, scene, 1, {})),
    "list request": outcome(lambda: call(sim, scene, 1, [])),
}
rows["unchanged"] = to._debug_turbid_state_residency_optix(scene) == before
print(json.dumps(rows))
print("ok")
"""


def test_refusals_come_before_any_work():
    done = run_twin(REFUSALS, TEST_LIBRARY)
    lines = done.stdout.strip().splitlines()
    assert done.returncode == 0 and lines[-1:] == ["ok"], done.stderr[-3000:]
    rows = json.loads(lines[-2])
    assert rows.pop("unknown domain") == [
        "ValueError", "Stale TurbidDomain handle belongs to another scene/domain. No fallback was performed."]
    assert rows.pop("unchanged") is True
    # The strict integer reader of every module.
    assert rows.pop("negative domain") == ["OverflowError", "arg2 must be an integer in [0, 18446744073709551615]"]
    assert {name: row[0] for name, row in rows.items()} == {name: "TypeError" for name in rows}
