"""What the guide and the help say a call does, on every module: a refit of a scene never built raises
RuntimeError on each of them, as the help of refit_ias and refit_instances says without naming modules; a forward
run given terrain_instance_id moves that instance's absorption from `grid` (its layer then reads 0) to `terrain`, as
the README's table of results says; OptiX's leaf transport names a scene without media before the medium optics
that the signature's defaults leave empty, as the README says."""

import os

import pytest
from module_tables import SCENE_RUNS, SIMULATION_PRELUDES, table_rows

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")

CODE = SCENE_RUNS + """
import inspect

def refit(name):
    s = new_scene()
    raises = [line.strip() for line in inspect.getdoc(getattr(s, name)).splitlines() if "RuntimeError" in line]
    return [outcome(getattr(s, name))[0], raises]

def terrain(terrain_instance_id):
    out = call("forward", scene(), **dict(CALLS["forward"], num_photons=4000, terrain_instance_id=terrain_instance_id))
    return {key: float(out[key].sum()) for key in ("grid", "terrain") if key in out}

rows = {name: refit(name) for name in ("refit_ias", "refit_instances")}
rows["forward without a terrain"] = terrain(-1)
rows["forward with the ground as terrain"] = terrain(0)
if "leaf" in ENTRIES and "microwave" in ENTRIES:  # OptiX: media first, with the signature's defaults
    defaults = ("medium_reflectance", "medium_back_reflectance", "medium_transmittance", "instance_lw_radiance",
                "instance_emissivity")
    leaf = {k: v for k, v in LEAF.items() if k not in defaults}
    rows["leaf transport without media, optics left to their defaults"] = outcome(lambda: call("leaf", scene(), **leaf))
print(json.dumps(rows))
print("ok")
"""

NEVER_BUILT = ["RuntimeError", ["RuntimeError: the scene was never built."]]


def readme_results_row(simulation):
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        return next(line for line in f if line.startswith(f"| `{simulation}"))


@pytest.mark.parametrize("module", list(SIMULATION_PRELUDES))
def test_what_the_guide_and_the_help_say_holds(module):
    rows = table_rows(module, SIMULATION_PRELUDES[module] + CODE, timeout=600)
    assert rows.pop("refit_ias") == rows.pop("refit_instances") == NEVER_BUILT, module
    # The ground absorbs 0.7 of the vertical sun's photons, counted in grid without a terrain and in terrain with it.
    bare, with_terrain = rows.pop("forward without a terrain"), rows.pop("forward with the ground as terrain")
    assert bare["grid"] > 0 and "terrain" not in bare, module
    assert with_terrain == {"grid": 0.0, "terrain": bare["grid"]}, module
    assert ("`terrain` with `terrain_instance_id`, what that instance absorbs, which then leaves `grid` (the layer "
            "that holds it reads 0 there") in readme_results_row("simulate_forward_cpu")
    if module == "optix twin":
        assert rows.pop("leaf transport without media, optics left to their defaults") == [
            "RuntimeError", "run_turbid_leaf_rrt: scene has no optical turbid media"]
    assert rows == {}, module
