"""What the guide says a turbid medium's `orientations` entry of the wrong sign does, on every module: the slab of
the canopy table (1 m of black spherical leaves, LAI 2, filling a periodic 2 m tile over a black ground, sun at 30
degrees) absorbs 1 - exp(-0.5 LAI / cos 30) = 0.686 of the light entering with the right sign, wherever it rests;
with the wrong one each crossing is read the wrong way round: 0.66 with its bottom 0.5 m above the ground, 0.41 on
the ground or 1 mm above it."""

import math

import pytest
from module_tables import SIMULATION_PRELUDES, table_rows

PHOTONS = 4000
PLACEMENTS = {"0.5 m up": 0.5, "1 mm up": 1e-3, "on the ground": 0.0}
# The guide's figures, by sign and placement.
GUIDE = {(1, name): 1 - math.exp(-1 / math.cos(math.radians(30))) for name in PLACEMENTS}
GUIDE.update({(-1, "0.5 m up"): 0.66, (-1, "1 mm up"): 0.41, (-1, "on the ground"): 0.41})

TABLE = """
import json, math
import numpy as np
from host_compiler import set_field_program_requirements

PHOTONS, PLACEMENTS = %r, %r
TILE = 2.0
QUADS = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
# The slab's box, each face with corners of its own and its outward normal.
v = np.float32([[TILE if k & 1 else 0, TILE if k & 2 else 0, 1.0 if k & 4 else 0] for k in range(8)])[np.ravel(QUADS)]
n = np.cross(v[1::4] - v[0::4], v[2::4] - v[1::4])
n = np.float32(np.repeat(n / np.linalg.norm(n, axis=1, keepdims=True), 4, axis=0))
faces = [t for f in range(0, 24, 4) for t in ((f, f + 1, f + 2), (f, f + 2, f + 3))]
ground = np.float32([[0, 0, 0], [TILE, 0, 0], [TILE, TILE, 0], [0, TILE, 0]])
out = {}
for sign in (1, -1):
    for name, bottom in PLACEMENTS.items():
        s = new_scene()
        s.set_num_bands(1)
        s.upload_spectral_params([0.0, 0.0, 0.0, 0.0, 1.0])
        s.set_thermal_mode(False, [550.0])
        g = s.add_material(14, 0, [], 0, "surface.lambertian")
        leaves = s.add_material(14, 1, [], 0, "surface.diffuse_transmitter")
        s.set_optical_turbid_media([2.0], [0], [sign], [0.0], [-1, 0])
        s.add_instance(s.add_mesh(ground, np.float32([[0, 0, 1]] * 4), [[0, 1, 2], [0, 2, 3]], g), 0, 0, 0)
        s.add_instance(s.add_mesh(v + np.float32([0, 0, bottom]), n, faces, leaves), 0, 0, 0)
        s.set_emitter(0, [math.sin(math.radians(30)), 0.0, math.cos(math.radians(30))], 4)
        s.set_repetitive(1000, TILE, TILE)
        s.set_measurement_plane(bottom + 1.5)
        s.set_sensor(0, 2, 2, TILE, TILE, np.float32([1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 10, 0, 0, 0, 1]))
        set_field_program_requirements(s, turbid=True)
        s.build()
        extra = {"track_incident": True} if "simulator" in globals() else {}  # OptiX returns it when asked
        f = call("forward", s, nx=1, ny=1, layer_heights=np.float32([-5, 5]), num_photons=PHOTONS, num_bands=1,
                 max_depth=16, terrain_instance_id=0, **extra)
        out[f"{sign} {name}"] = float(f["grid"].sum()) / float(f["incident"][0])
print(json.dumps(out))
print("ok")
""" % (PHOTONS, PLACEMENTS)


@pytest.mark.parametrize("module", list(SIMULATION_PRELUDES))
def test_the_guides_figures_for_a_wrong_orientation_sign(module):
    rows = table_rows(module, SIMULATION_PRELUDES[module] + TABLE, timeout=300)
    # A black photon is absorbed whole or not at all: a binomial error, and the figures' rounding.
    wrong = {key: (rows[f"{key[0]} {key[1]}"], want) for key, want in GUIDE.items()
             if abs(rows[f"{key[0]} {key[1]}"] - want) > 4 * math.sqrt(want * (1 - want) / PHOTONS) + 0.005}
    assert not wrong, (module, wrong)
