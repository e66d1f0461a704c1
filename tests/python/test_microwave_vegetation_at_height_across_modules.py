"""A microwave ray that leaves a soil up into vegetation, or enters vegetation through its boundary, counts the
vegetation from that surface's plane, at any height: the brightness of 10 cm of dense vegetation (extinction 10 per
metre) resting on a soil is the same 10 km up as on the ground. There the point a ray leaves a surface from lies a
centimetre off it, a tenth of the layer: before, the passive brightness fell by 14 %. On the modules that render
microwave rays: Vulkan's caller-given rays and the OptiX module's image (on its twin)."""

import pytest
from module_tables import SIMULATION_PRELUDES, table_rows

THICK, EXTINCTION = 0.1, 10.0
# The layer is a hundred floats of height thick 10 km up: each length in it holds to about a float.
WITHIN = 5e-3

TABLE = """
import json
import numpy as np
from host_compiler import set_field_program_requirements

THICK, EXTINCTION = %r
F = 1.4e9
NODES = np.linspace(0.0, 1.0, 3).astype(np.float32)
SOIL = np.float32([0.515, 0.134, 0.1, 0.0, 0.0, 0.0, 0.0, 280.0, 280.0, 1.0, 0.01, 0.0])
VEGETATION = np.float32([EXTINCTION, 0.0, 300.0, 0, 0, 0, 0, 0])
QUADS = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]

def scene(lift):
    # A soil (material 0) over the 2 m periodic tile at height `lift`, the vegetation box (material 1) on it, a
    # 3 x 3 nadir camera 10 m above.
    s = new_scene()
    s.set_num_bands(1)
    s.upload_spectral_params([0.3])
    s.set_thermal_mode(False, [550.0])
    for _ in range(2):
        s.add_material(14, 0, [], 0, "surface.lambertian")
    ground = np.float32([[0, 0, lift], [2, 0, lift], [2, 2, lift], [0, 2, lift]])
    s.add_instance(s.add_mesh(ground, np.float32([[0, 0, 1]] * 4), [[0, 1, 2], [0, 2, 3]], 0), 0, 0, 0)
    box = np.float32([[2 * (k & 1), 2 * (k >> 1 & 1), lift + THICK * (k // 4)] for k in range(8)])
    triangles = [t for a, b, c, d in QUADS for t in ((a, b, c), (a, c, d))]
    s.add_instance(s.add_mesh(box, np.zeros((0, 3), np.float32), triangles, 1), 0, 0, 0)
    s.set_repetitive(1000, 2.0, 2.0)
    s.set_sensor(0, 3, 3, 2.0, 2.0, np.float32([1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, lift + 10, 0, 0, 0, 1]))
    set_field_program_requirements(s)
    s.build()
    return s

def brightness(lift):
    # H and V over the image's pixels, or over nine rays 17 degrees off the nadir.
    s = scene(lift)
    if "microwave" in ENTRIES:
        out = call("microwave", s, spp=4, air_temperature=300.0, atm_tau=0.0, mw_soil_params=SOIL[None],
                   mw_veg_params=VEGETATION[None], mw_trunk_params=np.zeros((0, 7), np.float32),
                   material_map=np.int32([0, 1]))["payload"]
        return [float(np.float64(out)[..., k].mean()) for k in range(2)]
    R = len(NODES)
    d = np.float32([0.3, 0.1, -1.0]) / np.linalg.norm([0.3, 0.1, -1.0])
    rays = call("microwave rays", s, active_mode=False, max_depth=4, air_temperature=300.0, atmosphere_tau=0.0,
                soil_count=1, vegetation_count=1, trunk_count=0, response_table_size=R,
                origins=np.float32([[x, y, lift + 10, 0] for x in (0.3, 0.9, 1.5) for y in (0.4, 1.1, 1.7)]),
                directions=np.tile(np.float32([d[0], d[1], d[2], 0]), (9, 1)), material_map=np.int32([0, 1]),
                passive_soil_table=np.float32(m._evaluate_microwave_soil(F, SOIL, NODES)).ravel(),
                active_soil_table=np.zeros(4 * R, np.float32), smooth_soil_table=np.zeros(2 * R, np.float32),
                vegetation_parameters=VEGETATION, trunk_parameters=np.zeros(0, np.float32),
                trunk_response_table=np.zeros(0, np.float32), trunk_dihedral_scattering=np.zeros(0, np.float32),
                dihedral_ground_table=np.zeros(2 * R, np.float32), lut_info=np.zeros(8, np.uint32),
                mueller_lut=np.zeros(0, np.float32), cosine_cdf=np.zeros(0, np.float32),
                azimuth_cdf=np.zeros(0, np.float32))
    return [float(np.float64(rays)[:, k].mean()) for k in range(2)]

print(json.dumps({"ground": brightness(0.0), "10 km up": brightness(1e4)}))
print("ok")
"""


@pytest.mark.parametrize("module", ["vulkan", "optix twin"])
def test_vegetation_on_a_soil_is_as_bright_10_km_up(module):
    rows = table_rows(module, SIMULATION_PRELUDES[module] + TABLE % ((THICK, EXTINCTION),))
    for k, polarisation in enumerate("HV"):
        assert rows["10 km up"][k] == pytest.approx(rows["ground"][k], rel=WITHIN), (module, polarisation, rows)
