"""A closed box of walls at 300 K: every face of it, sampled over its whole area, absorbs 0.97 sigma T^4 (the
emissivity the single-band longwave balance gives a surface without its own) from the walls it sees, on every
module. A sample near an edge, where the next wall meets its face, must meet that wall however near it lies (a ray
that skipped what lay within 0.1 mm of its start saw the sky outside instead: -0.4 % on one face of this box)."""

import pytest
from module_tables import SIMULATION_PRELUDES, table_rows

SIGMA = 5.670374419e-8

TABLE = """
import json
import numpy as np
from host_compiler import set_field_program_requirements

# The box [-1, 2] x [-1, 2] x [0, 1], its faces' normals outward: the inside is each face's bottom side.
lo, hi = np.float32([-1, -1, 0]), np.float32([2, 2, 1])
corners = np.float32([[x, y, z] for z in (0, 1) for y in (0, 1) for x in (0, 1)])
vertices = lo + corners * (hi - lo)
faces = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
triangles = np.int32([t for a, b, c, d in faces for t in ((a, b, c), (a, c, d))])
s = new_scene()
s.set_num_bands(1)
s.upload_spectral_params([0.5])
wall = s.add_material(0, 0, [0.0, 0.0, 300.0])
s.add_instance(s.add_mesh(vertices, np.zeros((0, 3), np.float32), triangles, wall), 0, 0, 0)
set_field_program_requirements(s)
s.build()
top, bottom = call("balance", s, band_type=1, n_samples=256, sun_irradiance=0.0, sky_diffuse_radiance=0.0,
                   sky_lw_radiance=0.0, sun_dir_x=0.0, sun_dir_y=0.0, sun_dir_z=1.0, two_sided=True)
print(json.dumps({"outside": np.asarray(top, np.float64).tolist(), "inside": np.asarray(bottom, np.float64).tolist()}))
print("ok")
"""


@pytest.mark.parametrize("module", list(SIMULATION_PRELUDES))
def test_every_face_of_a_closed_box_absorbs_the_walls_emission(module):
    rows = table_rows(module, SIMULATION_PRELUDES[module] + TABLE)
    want = 0.97 * SIGMA * 300.0**4
    assert len(rows["inside"]) == 12, (module, rows)
    wrong = [(k, got) for k, got in enumerate(rows["inside"]) if abs(got - want) > 1e-5 * want]
    assert not wrong, (module, want, wrong)
    assert rows["outside"] == [0.0] * 12, (module, rows["outside"])
