"""A surface is left on the right side at any scale and any distance from the origin, on every module.

A Lambertian ground of reflectance 0.3 fills a periodic tile of 2 km or 20 km (placed at z = 0, or lifted by 100 m or
10 km, with the camera alike), under a sun of 1000 at 30 degrees and a uniform sky of 20, seen by an orthographic
camera 10 km above it: at nadir, at 45 degrees and at 80 degrees. Every sample of the image is exact, not only its
mean: a primary ray meets the ground, the sun's ray leaves it unblocked and every scattered ray leaves to the sky, so
its radiance is rho (E cos(30) / pi + L) whatever the random numbers, and each pixel's reflectance factor
pi L_pixel / (E cos(30) + pi L_sky) is 0.3 to float rounding. A hit point rebuilt as origin + t direction from 10 km
lies millimetres off the ground; an origin moved off it by less than that starts below the ground, whose shadow then
hides the sun (and a scattered ray meets the ground from below), so a pixel darkens. Each module runs its table in a
child process, the OptiX module on its twin."""

import pytest
from module_tables import SIMULATION_PRELUDES, table_rows

RHO, SUN, SKY, SUN_ZENITH = 0.3, 1000.0, 20.0, 30.0
# (tile size, lift of the ground and the camera, view zenith in degrees)
ROWS = [(2000.0, 0.0, 0.0), (2000.0, 0.0, 45.0), (20000.0, 0.0, 45.0), (20000.0, 0.0, 80.0),
        (2000.0, 100.0, 45.0), (20000.0, 1e4, 45.0)]

TABLE = """
import json, math
import numpy as np
from host_compiler import set_field_program_requirements

RHO, SUN, SKY, SUN_ZENITH, ROWS = %r, %r, %r, %r, %r

def reflectance_factors(tile, lift, view):
    s = new_scene()
    s.set_num_bands(1)
    s.upload_spectral_params([RHO, SUN, SKY])
    s.add_material(14, 0, [], 0, "surface.lambertian")
    ground = np.float32([[0, 0, lift], [tile, 0, lift], [tile, tile, lift], [0, tile, lift]])
    s.add_instance(s.add_mesh(ground, np.float32([[0, 0, 1]] * 4), [[0, 1, 2], [0, 2, 3]], 0), 0, 0, 0)
    sun = math.radians(SUN_ZENITH)
    s.set_emitter(0, [math.sin(sun), 0.0, math.cos(sun)], 1)
    s.set_sky(2)
    s.set_repetitive(1000, tile, tile)
    # The camera's axes in its columns; it looks along minus its third, toward -x, from 10 km above the ground
    # where its view meets the middle of the tile.
    v = math.radians(view)
    c, n = math.cos(v), math.sin(v)
    camera = np.float32([c, 0, n, tile / 2 + 1e4 * math.tan(v), 0, 1, 0, tile / 2, -n, 0, c, lift + 1e4, 0, 0, 0, 1])
    s.set_sensor(0, 8, 8, 80.0, 80.0, camera)
    set_field_program_requirements(s)
    s.build()
    radiance = np.asarray(call("image", s, spp=2, max_depth=3)["payload"], np.float64)[..., 0]
    factors = math.pi * radiance / (SUN * math.cos(sun) + math.pi * SKY)
    return [float(factors.min()), float(factors.max())]

print(json.dumps({f"{tile:g} m tile, lift {lift:g} m, view {view:g}": reflectance_factors(tile, lift, view)
                  for tile, lift, view in ROWS}))
print("ok")
""" % (RHO, SUN, SKY, SUN_ZENITH, ROWS)


@pytest.mark.parametrize("module", sorted(SIMULATION_PRELUDES))
def test_every_pixel_of_a_lambertian_ground_seen_from_10_km_is_its_reflectance(module):
    rows = table_rows(module, SIMULATION_PRELUDES[module] + TABLE, timeout=300)
    wrong = {name: extremes for name, extremes in rows.items() if max(abs(x - RHO) for x in extremes) > 1e-3}
    assert not wrong, f"{module}: pixels whose reflectance factor is not {RHO} (least, largest): {wrong}"
