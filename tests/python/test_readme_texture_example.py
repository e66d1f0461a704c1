"""The README's texture lines, run on every module: a 4 x 4 checkerboard lands where the README and add_texture2d's
help say its texels sit, texel (i, j) centred on texel coordinates (i, j). World x, y coordinates with the half
texel in their offsets give every texel the same 0.5 m square, without it the board lands half a texel off; mesh
texture coordinates centre the edge columns on u = 0 and u = 1 and put row 0 at v = 1."""

import math
import os

import numpy as np
import pytest
from module_tables import SIMULATION_PRELUDES, table_rows

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
BOARD = np.float32([[0.1, 0.5, 0.1, 0.5], [0.5, 0.1, 0.5, 0.1]] * 2)
PIXELS = 24  # over the 2 m ground: every texel edge of the cases lies on a pixel edge


def readme_texture_lines():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        bullet = f.read().split("- **Textures.**", 1)[1].split("\n- **", 1)[0]
    block = bullet.split("```python\n", 1)[1].split("```", 1)[0]
    return " ".join(bullet.split()), "\n".join(line.removeprefix("  ") for line in block.splitlines())


def world(c2):
    """The texel coordinate of world points x for the README's coefficients with the offset c2."""
    return lambda x: 2 * x + c2


def mesh(u_of_x):
    """The texel coordinates of world points x through mesh coordinates u(x) under clamp: tu = 3 u; rows from the
    top, tv = 3 (1 - v)."""
    return lambda x: 3 * np.clip(u_of_x(x), 0, 1)


# name -> (changes to the README's lines, texture coordinates of the ground's corners (x, y) = (0, 0), (2, 0), (2, 2),
# (0, 2), column coordinate tu(x), row coordinate tv(y), the mean reflectance)
CASES = {
    "world, half texel": ({}, None, world(-0.5), world(-0.5), "0.300"),
    "world, no half texel": ({"world_to_texel=[2, 0, -0.5, 0, 2, -0.5]": "world_to_texel=[2, 0, 0, 0, 2, 0]"},
                             None, world(0.0), world(0.0), "0.2875"),
    "mesh, 0 to 1": ({"mapping=1": "mapping=0", "mappings=2": "mappings=1"}, [[0, 0], [1, 0], [1, 1], [0, 1]],
                     mesh(lambda x: x / 2), lambda y: 3 - mesh(lambda y: y / 2)(y), None),
    "mesh, -1/6 to 7/6": ({"mapping=1": "mapping=0", "mappings=2": "mappings=1"},
                          [[-1 / 6, -1 / 6], [7 / 6, -1 / 6], [7 / 6, 7 / 6], [-1 / 6, 7 / 6]],
                          mesh(lambda x: 2 * x / 3 - 1 / 6), lambda y: 3 - mesh(lambda y: 2 * y / 3 - 1 / 6)(y),
                          None),
}

CODE = """
import json
import numpy as np
from host_compiler import set_field_program_requirements

rows = {}
for name, (lines, uv) in CASES.items():
    # A 2 m ground under a zenith sun of 1000, seen from above by a PIXELS x PIXELS camera; the README's lines
    # texture its reflectance (and give the band its wavelength, which Vulkan's textured images need).
    scene = new_scene()
    scene.set_num_bands(1)
    scene.upload_spectral_params(np.float32([0.3, 1000.0]))
    ground = scene.add_material(14, 0, [], 0, "surface.lambertian")
    corners = np.float32([[0, 0, 0], [2, 0, 0], [2, 2, 0], [0, 2, 0]])
    texcoords = None if uv is None else np.float32(uv)
    scene.add_instance(scene.add_mesh(corners, np.float32([[0, 0, 1]] * 4), [[0, 1, 2], [0, 2, 3]], ground,
                                      texcoords), 0, 0, 0)
    scene.set_emitter(0, [0.0, 0.0, 1.0], 1)
    scene.set_sensor(0, PIXELS, PIXELS, 2.0, 2.0, np.float32([1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 10, 0, 0, 0, 1]))
    exec(lines)
    scene.build()
    rows[name] = (call("image", scene, spp=1, max_depth=1)["payload"][..., 0] * np.pi / 1000).tolist()
print(json.dumps(rows))
print("ok")
"""


@pytest.fixture(scope="module")
def readme():
    return readme_texture_lines()


@pytest.mark.parametrize("module", list(SIMULATION_PRELUDES))
def test_the_readme_board_lands_where_its_texels_are_centred(module, readme):
    bullet, lines = readme
    cases = {}
    for name, (changes, uv, *_) in CASES.items():
        changed = lines
        for old, new in changes.items():
            assert old in changed
            changed = changed.replace(old, new)
        cases[name] = (changed, uv)
    rows = table_rows(module, SIMULATION_PRELUDES[module] + f"CASES = {cases!r}\nPIXELS = {PIXELS}\n" + CODE)
    centres = (np.arange(PIXELS) + 0.5) * 2 / PIXELS  # image row 0 is the ground's -y edge, column 0 its -x edge
    for name, (_, _, tu, tv, mean) in CASES.items():
        columns = np.clip(np.floor(tu(centres) + 0.5), 0, 3).astype(int)
        rows_of_board = np.clip(np.floor(tv(centres) + 0.5), 0, 3).astype(int)
        expected = BOARD[rows_of_board[:, None], columns[None, :]]
        got = np.float32(rows[name])
        assert np.allclose(got, expected, atol=1e-6), (module, name)
        if mean is not None:  # the README's number
            assert f"give the mean reflectance {mean}" in bullet or f"they give {mean}" in bullet
            assert math.isclose(got.mean(), float(mean), abs_tol=1e-6), (module, name)
