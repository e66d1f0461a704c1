"""set_thermal_mode reads its wavelength list the same way in every module: items converted to 32-bit floats in
order, an item that is not a number refused with the binding layer's cast error (RuntimeError) naming the argument,
before the scene changes. Each module runs the table in a child process, so that a crash fails the test instead of
ending the runner."""

import json
import os
import sys

import pytest
from child_process import run_child

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "optix"))
from optix_environment import TEST_LIBRARY, TWIN  # noqa: E402

SCENES = {
    "embree": "import _trace_embree as m\nscene = m.EmbreeSceneManager()",
    "vulkan": "import os, _trace_vulkan as m\n"
              "context = m.VulkanContext()\n"
              "scene = m.VulkanSceneManager(context, os.path.join(os.path.dirname(m.__file__), 'trace_closest.spv'))",
    "optix twin": f"import sys\nsys.path.insert(0, {TWIN!r})\nimport _trace_optix as m\n"
                  "context = m.OptiXContext()\nscene = m.SceneManager(context)",
}

# Each row's list, made in the child; the scene holds thermal mode on and [8000.0] before each call.
TABLE = """
import json, numpy as np

class ClearsTheList:
    # Empties the list it sits in while it is converted, then makes new floats where the list's own items were.
    def __init__(self): self.host = None
    def __float__(self):
        self.host.clear()
        self.made = [float(i) + 0.25 for i in range(64)]
        return 9000.0

def emptied_while_read():
    item = ClearsTheList()
    item.host = [item, float(19000) / 2, float(19200) / 2]  # items only the list holds
    return item.host

ROWS = {
    "a string": lambda: [8500.0, "ten"],
    "None": lambda: [None],
    "an array": lambda: [np.zeros(2)],
    "an integer past any float": lambda: [10**400],
    "numbers of every kind": lambda: [np.float32(8500.5), 9000, np.float64(9500.25)],
    "a list emptied while it is read": emptied_while_read,
}
rows = {}
for name, make in ROWS.items():
    scene.set_thermal_mode(True, [8000.0])
    try:
        scene.set_thermal_mode(False, make())
        outcome = ["ok", ""]
    except Exception as e:
        outcome = [type(e).__name__, str(e)]
    rows[name] = outcome + [scene.thermal_mode(), scene.band_wavelengths()]
print(json.dumps(rows))
print("ok")
"""


def refused(type_name):
    return ["RuntimeError", f"Unable to cast Python instance of type <class '{type_name}'> to a float (wavelengths)",
            True, [8000.0]]


EXPECTED = {
    "a string": refused("str"),
    "None": refused("NoneType"),
    "an array": refused("numpy.ndarray"),
    "an integer past any float": refused("int"),
    "numbers of every kind": ["ok", "", False, [8500.5, 9000.0, 9500.25]],
    # The list as it was given: its items are held while they are read.
    "a list emptied while it is read": ["ok", "", False, [9000.0, 9500.0, 9600.0]],
}


@pytest.fixture(scope="module", params=list(SCENES))
def outcomes(request):
    module = request.param
    if module == "optix twin" and (TWIN is None or TEST_LIBRARY is None):
        pytest.skip("the OptiX module's test twin and test library are not built")
    env = {"LD_LIBRARY_PATH": TEST_LIBRARY} if module == "optix twin" else None
    done = run_child(SCENES[module] + "\n" + TABLE, env=env)
    lines = done.stdout.strip().splitlines()
    assert done.returncode == 0 and lines[-1:] == ["ok"] and "runtime error:" not in done.stderr, (
        f"child exited {done.returncode}\n--- stdout\n{done.stdout[-3000:]}\n--- stderr\n{done.stderr[-3000:]}")
    return json.loads(lines[-2])


@pytest.mark.parametrize("row", list(EXPECTED))
def test_wavelength_lists_are_read_alike_in_every_module(outcomes, row):
    assert outcomes[row] == EXPECTED[row]
