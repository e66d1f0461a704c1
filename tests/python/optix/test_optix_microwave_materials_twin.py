"""The microwave programs on the module's test twin read a scene material's microwave material through the material
map within the map's own length: a mesh whose material lies past the map (at its length, or far past it) has no
microwave material, and renders, passive and active, as the same mesh with material -1 or with a map entry of -1.
The passive run's include_atmosphere False is no atmosphere, and its _mw_veg_lut_dims is not read."""

import json

from optix_environment import TEST_LIBRARY, needs_twin, run_twin
from twin_programs import SETUP

pytestmark = needs_twin

CHILD = SETUP + """
from host_compiler import set_field_program_requirements

SOIL = [0.4, 0.3, 0.25, 0.3, 1.0, 2.0, 0.1, 295.0, 290.0, 1.0, 0.01, 0.05]
VEGETATION = [0.5, 0.2, 300.0, 0.0, 0.0, 0.0]
# The closed box [-5, 0] x [-5, 5] x [0.5, 2] with outward normals: a vegetation layer over half the ground.
BOX = np.float32([[-5 + 5 * (k & 1), -5 + 10 * (k >> 1 & 1), [0.5, 2.0][k // 4]] for k in range(8)])
BOX_TRIANGLES = [t for a, b, c, d in [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2),
                                      (1, 3, 7, 5)] for t in ((a, b, c), (a, c, d))]

def scene(ground):
    # A soil ground of material `ground` and the vegetation box of material 1, in a scene of two materials.
    s = to.SceneManager(context)
    s.set_num_bands(1)
    s.upload_spectral_params([0.5])
    for _ in range(2):
        s.add_material(14, 0, [], 0, "surface.lambertian")
    quad = np.float32([[-5, -5, 0], [5, -5, 0], [5, 5, 0], [-5, 5, 0]])
    s.add_instance(s.add_mesh(quad, np.zeros((0, 3), np.float32), [[0, 1, 2], [0, 2, 3]], ground))
    s.add_instance(s.add_mesh(BOX, np.zeros((0, 3), np.float32), BOX_TRIANGLES, 1))
    s.set_sensor(0, 3, 2, 10.0, 10.0, np.float32([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10, 0, 0, 0, 1]))
    set_field_program_requirements(s)
    s.build()
    return s

def sums(ground, material_map):
    # Passive and active image sums of fresh simulators, so that every row starts from the same streams.
    tables = dict(mw_soil_params=np.float32([SOIL]), mw_veg_params=np.float32([VEGETATION]),
                  material_map=np.int32(material_map))
    s = scene(ground)
    passive = to.Simulator(context, folder).simulate_microwave(s, spp=8, **tables)["payload"]
    active = to.Simulator(context, folder).simulate_active_microwave(s, spp=8, **tables)["payload"]
    return [float(np.float64(passive).sum()), float(np.float64(active).sum())]

rows = {name: sums(ground, material_map) for name, ground, material_map in [
    ("soil", 0, [0, 1]), ("none", -1, [0, 1]), ("map entry -1", 0, [-1, 1]), ("at the map's length", 2, [0, 1]),
    ("far past the map", 100000, [0, 1]), ("past the map of [-1, 1]", 2, [-1, 1])]}

def passive(**arguments):
    # The passive image sum of the soil scene under an atmosphere of optical depth 0.5, unless `arguments` say.
    tables = dict(mw_soil_params=np.float32([SOIL]), mw_veg_params=np.float32([VEGETATION]),
                  material_map=np.int32([0, 1]))
    run = to.Simulator(context, folder).simulate_microwave(scene(0), spp=8, **{"atm_tau": 0.5, **tables, **arguments})
    return float(np.float64(run["payload"]).sum())

# include_atmosphere False is no atmosphere, as atm_tau 0; _mw_veg_lut_dims is not read.
atmosphere = {"with": passive(), "without": passive(atm_tau=0.0), "include_atmosphere False":
              passive(include_atmosphere=False), "_mw_veg_lut_dims given": passive(_mw_veg_lut_dims=(3, "any"))}
print(json.dumps([rows, atmosphere]))
print("ok")
"""


def test_a_material_past_the_map_has_no_microwave_material():
    done = run_twin(CHILD, TEST_LIBRARY)
    lines = done.stdout.strip().splitlines()
    assert done.returncode == 0 and lines[-1:] == ["ok"], done.stderr[-3000:]
    rows, atmosphere = json.loads(lines[-2])
    assert atmosphere["with"] != atmosphere["without"], "the atmosphere must show in the control's image"
    assert atmosphere["include_atmosphere False"] == atmosphere["without"]
    assert atmosphere["_mw_veg_lut_dims given"] == atmosphere["with"]
    none = rows.pop("none")
    soil = rows.pop("soil")
    assert soil != none, "the soil ground must show in the control's images"
    assert rows == {name: none for name in rows}
