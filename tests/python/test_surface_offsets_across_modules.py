"""A surface is left on the right side at any scale and any distance from the origin, on every module.

A Lambertian ground of reflectance 0.3 fills a periodic tile of 2 km or 20 km (placed at z = 0, or lifted by 100 m or
10 km, with the camera alike), under a sun of 1000 at 30 degrees and a uniform sky of 20, seen by an orthographic
camera 10 km above it: at nadir, at 45 degrees and at 80 degrees. Every sample of the image is exact, not only its
mean: a primary ray meets the ground, the sun's ray leaves it unblocked and every scattered ray leaves to the sky, so
its radiance is rho (E cos(30) / pi + L) whatever the random numbers, and each pixel's reflectance factor
pi L_pixel / (E cos(30) + pi L_sky) is 0.3 to float rounding. A hit point rebuilt as origin + t direction from 10 km
lies millimetres off the ground; an origin moved off it by less than that starts below the ground, whose shadow then
hides the sun (and a scattered ray meets the ground from below), so a pixel darkens.

The flux map of one cell over the 20 km and 2 km tiles, the measurement plane 1 km, 300 m or 2.5 km above the ground,
is as exact: every photon arrives at the ground once, so the downwelling is E cos(30) times the tile's area and the
upwelling rho times that. A photon starts high above the ground, and its hit point off by a millimetre sent its
reflection below the ground, or counted it again.

The leaf transport's samples a twentieth of a 1 mm, 1 m or 20 km tile above the ground take E cos(30) on their upper
face and rho E cos(30) on their lower one: a walk that left its sample by a fixed step started below a millimetre
ground. So do samples 4 mm over a ground 10 km up, within the step a walk takes off a sample there (a centimetre, the
rounding of its coordinates): the walks off their lower faces stepped past the ground, and took a fifth to a half of
its light; the probe for a face within that step also looked along a line a float beside the walk's. Samples on the
ground at the origin, whose coordinates carry no rounding to leave them by, still take the sun on their upper face.
Samples on small triangles facing every way, at their centroids, a few kilometres apart and up to 20 km up (as a
mesh's own samples are), see the sky whole from both faces: a walk that left such a sample by a step along its ray,
rather than off its face, met the face again where it grazed it (up to a tenth of a face's light 20 km up, and a
sixtieth at the origin). Each module runs its table in a child process, the OptiX module on its twin."""

import pytest
from module_tables import SIMULATION_PRELUDES, table_rows

RHO, SUN, SKY, SUN_ZENITH = 0.3, 1000.0, 20.0, 30.0
# (tile size, lift of the ground and the camera, view zenith in degrees)
ROWS = [(2000.0, 0.0, 0.0), (2000.0, 0.0, 45.0), (20000.0, 0.0, 45.0), (20000.0, 0.0, 80.0),
        (2000.0, 100.0, 45.0), (20000.0, 1e4, 45.0)]
# (tile size, measurement plane's height)
FLUX_ROWS = [(20000.0, 1000.0), (20000.0, 300.0), (2000.0, 2500.0)]
# (tile size, lift of the ground, height of the samples above it) of the leaf transport
LEAF_ROWS = [(1e-3, 0.0, 5e-5), (1.0, 0.0, 0.05), (20000.0, 1e4, 1000.0), (2.0, 1e4, 0.004)]

TABLE = """
import json, math
import numpy as np
from host_compiler import set_field_program_requirements

RHO, SUN, SKY, SUN_ZENITH, ROWS, FLUX_ROWS, LEAF_ROWS = %r, %r, %r, %r, %r, %r, %r
SUN_COSINE = math.cos(math.radians(SUN_ZENITH))

def tiled_ground(tile, lift):
    # The ground filling a periodic tile under the sun (the sky at offset 2 of the table, for who sets it; leaves at
    # offset 3).
    s = new_scene()
    s.set_num_bands(1)
    s.upload_spectral_params([RHO, SUN, SKY, 0.1, 0.1, 0.1])
    s.add_material(14, 0, [], 0, "surface.lambertian")
    ground = np.float32([[0, 0, lift], [tile, 0, lift], [tile, tile, lift], [0, tile, lift]])
    s.add_instance(s.add_mesh(ground, np.float32([[0, 0, 1]] * 4), [[0, 1, 2], [0, 2, 3]], 0), 0, 0, 0)
    s.set_emitter(0, [math.sqrt(1.0 - SUN_COSINE ** 2), 0.0, SUN_COSINE], 1)
    s.set_repetitive(1000, tile, tile)
    return s

def reflectance_factors(tile, lift, view):
    s = tiled_ground(tile, lift)
    s.set_sky(2)
    # The camera's axes in its columns; it looks along minus its third, toward -x, from 10 km above the ground
    # where its view meets the middle of the tile.
    v = math.radians(view)
    c, n = math.cos(v), math.sin(v)
    camera = np.float32([c, 0, n, tile / 2 + 1e4 * math.tan(v), 0, 1, 0, tile / 2, -n, 0, c, lift + 1e4, 0, 0, 0, 1])
    s.set_sensor(0, 8, 8, 80.0, 80.0, camera)
    set_field_program_requirements(s)
    s.build()
    radiance = np.asarray(call("image", s, spp=2, max_depth=3)["payload"], np.float64)[..., 0]
    factors = math.pi * radiance / (SUN * SUN_COSINE + math.pi * SKY)
    return [float(factors.min()), float(factors.max())]

def flux_shares(tile, plane):
    # The flux map's downwelling over E cos(theta) times the tile's area, and its upwelling over rho times that.
    s = tiled_ground(tile, 0.0)
    s.set_sensor(0, 2, 2, tile, tile, np.float32([1, 0, 0, tile / 2, 0, 1, 0, tile / 2, 0, 0, 1, 10, 0, 0, 0, 1]))
    s.set_measurement_plane(plane)
    set_field_program_requirements(s)
    s.build()
    flux = call("flux", s, nx=1, ny=1, num_photons=2000, num_bands=1)
    incident = SUN * SUN_COSINE * tile * tile
    return [float(np.sum(flux["downwelling"], dtype=np.float64)) / incident,
            float(np.sum(flux["upwelling"], dtype=np.float64)) / (RHO * incident)]

def leaf_payload(tile, lift, positions):
    # The leaf transport of samples facing up at `positions`, in no medium, over the ground under a dark sky.
    s = tiled_ground(tile, lift)
    s.set_thermal_mode(False, [550.0])
    # A medium of no leaf area and no walls, which the OptiX module asks of a leaf transport.
    s.add_material(14, 3, [], 0, "surface.diffuse_transmitter")
    s.set_optical_turbid_media([0.0], [0], [1], [0.0], [-1, 0])
    set_field_program_requirements(s, turbid=True)
    s.build()
    sun = [math.sqrt(1.0 - SUN_COSINE ** 2), 0.0, SUN_COSINE]
    leaf = call("leaf", s, positions=positions, normals=np.float32([[0, 0, 1]] * 4), medium_ids=np.full(4, -1, np.int32),
                instance_ids=np.full(4, -1, np.int32), active_medium_offsets=np.zeros(5, np.int32),
                active_medium_ids=np.zeros(0, np.int32), active_instance_ids=np.zeros(0, np.int32), n_bands=1,
                rays_per_sample=16, max_depth=4, sun_irradiance=np.float32([SUN]),
                sky_diffuse_radiance=np.float32([0.0]), medium_reflectance=np.float32([[0.0]]),
                medium_back_reflectance=np.float32([[0.0]]), medium_transmittance=np.float32([[0.0]]),
                instance_lw_radiance=np.zeros(0, np.float32), instance_emissivity=np.zeros(0, np.float32),
                sun_dir_x=sun[0], sun_dir_y=sun[1], sun_dir_z=sun[2])["payload"]
    return np.asarray(leaf[0], np.float64), np.asarray(leaf[1], np.float64)

def leaf_shares(tile, lift, height):
    # Four samples `height` above the ground: the upper face takes the sun, E cos(theta), and every
    # ray off the lower face meets the ground, lit by the sun and seen unshadowed, whose radiance
    # rho E cos(theta) / pi it returns, so the lower face takes rho E cos(theta). Returns the least and the largest
    # of each face over that.
    k = np.arange(4)
    positions = np.float32(np.stack([(0.25 + 0.5 * (k %% 2)) * tile, (0.25 + 0.5 * (k // 2)) * tile,
                                     np.full(4, lift + height)], axis=1))
    top, bottom = leaf_payload(tile, lift, positions)
    top, bottom = top / (SUN * SUN_COSINE), bottom / (RHO * SUN * SUN_COSINE)
    return [float(top.min()), float(top.max()), float(bottom.min()), float(bottom.max())]

def leaf_on_tilted_faces(lift, instanced):
    # A sample on each of 64 small triangles facing every way, a few kilometres apart, `lift` up (or their meshes
    # placed there by rotating instance transforms): at the centroid of its world corners in floats, facing as the
    # triangle does, as a mesh's own samples are. Under a sky of radiance 1 alone, black, each face sees the sky
    # whole, pi (the least of each face over the samples, of that).
    rng = np.random.default_rng(7)
    s = new_scene()
    s.set_num_bands(1)
    s.upload_spectral_params([0.0, 0.0, 1.0, 0.0, 0.0, 0.0])
    s.set_thermal_mode(False, [550.0])
    s.add_material(14, 0, [], 0, "surface.lambertian")
    s.add_material(14, 3, [], 0, "surface.diffuse_transmitter")
    s.set_optical_turbid_media([0.0], [0], [1], [0.0], [-1, 0])
    s.set_sky(2)
    positions, normals = [], []
    for k in range(64):
        center = np.array([rng.uniform(-3e3, 3e3), rng.uniform(-3e3, 3e3), lift + rng.uniform(-50.0, 50.0)])
        local = rng.normal(size=(3, 3)) * 10.0 ** rng.uniform(-1.0, 0.3)
        if instanced:
            q = rng.normal(size=4)
            a, b, c, d = q / np.linalg.norm(q)
            rotation = np.array([[a*a + b*b - c*c - d*d, 2 * (b*c - a*d), 2 * (b*d + a*c)],
                                 [2 * (b*c + a*d), a*a - b*b + c*c - d*d, 2 * (c*d - a*b)],
                                 [2 * (b*d - a*c), 2 * (c*d + a*b), a*a - b*b - c*c + d*d]])
            corners = np.float32(local)
            transform = np.float32(np.hstack([rotation, center[:, None]]))
            s.add_instance(s.add_mesh(corners, np.zeros((0, 3), np.float32), [[0, 1, 2]], 0), 0, 0, 0)
            s.update_instance_transform(k, transform.ravel())
            world = np.float32(corners.astype(np.float64) @ transform[:, :3].T.astype(np.float64) + transform[:, 3])
        else:
            world = np.float32(center + local)
            s.add_instance(s.add_mesh(world, np.zeros((0, 3), np.float32), [[0, 1, 2]], 0), 0, 0, 0)
        positions.append((world[0] + world[1] + world[2]) / np.float32(3.0))
        normal = np.cross(world[1] - world[0], world[2] - world[0])
        normals.append(normal / np.linalg.norm(normal))
    set_field_program_requirements(s, turbid=True)
    s.build()
    leaf = call("leaf", s, positions=np.float32(positions), normals=np.float32(normals),
                medium_ids=np.full(64, -1, np.int32), instance_ids=np.full(64, -1, np.int32),
                active_medium_offsets=np.zeros(65, np.int32), active_medium_ids=np.zeros(0, np.int32),
                active_instance_ids=np.zeros(0, np.int32), n_bands=1, rays_per_sample=64, max_depth=4,
                sun_irradiance=np.float32([0.0]), sky_diffuse_radiance=np.float32([1.0]),
                medium_reflectance=np.float32([[0.0]]), medium_back_reflectance=np.float32([[0.0]]),
                medium_transmittance=np.float32([[0.0]]), instance_lw_radiance=np.zeros(0, np.float32),
                instance_emissivity=np.zeros(0, np.float32), sun_dir_x=0.0, sun_dir_y=0.0, sun_dir_z=1.0)["payload"]
    return [float(np.min(leaf[0])) / math.pi, float(np.min(leaf[1])) / math.pi]

def leaf_on_ground_at_origin():
    # Samples on the ground at the origin, whose coordinates carry no rounding: the upper face still takes the sun,
    # E cos(theta) (the least and the largest over four samples, of that).
    top, _ = leaf_payload(1.0, 0.0, np.zeros((4, 3), np.float32))
    return [float(top.min()) / (SUN * SUN_COSINE), float(top.max()) / (SUN * SUN_COSINE)]

print(json.dumps({"image": {f"{tile:g} m tile, lift {lift:g} m, view {view:g}": reflectance_factors(tile, lift, view)
                            for tile, lift, view in ROWS},
                  "flux": {f"{tile:g} m tile, plane {plane:g} m": flux_shares(tile, plane)
                           for tile, plane in FLUX_ROWS},
                  "leaf": {**{f"{tile:g} m tile, lift {lift:g} m, {height:g} m over it": leaf_shares(tile, lift, height)
                              for tile, lift, height in LEAF_ROWS},
                           "upper face on the ground at the origin": leaf_on_ground_at_origin(),
                           **{f"faces of samples on tilted triangles, lift {lift:g} m{', instanced' if instanced else ''}":
                              leaf_on_tilted_faces(lift, instanced) for lift in (0.0, 1e4, 2e4)
                              for instanced in (False, True)}}}))
print("ok")
""" % (RHO, SUN, SKY, SUN_ZENITH, ROWS, FLUX_ROWS, LEAF_ROWS)


@pytest.mark.parametrize("module", sorted(SIMULATION_PRELUDES))
def test_a_lambertian_ground_kilometres_wide_seen_or_lit_from_far_above_gives_its_closed_form(module):
    rows = table_rows(module, SIMULATION_PRELUDES[module] + TABLE, timeout=300)
    wrong = {name: extremes for name, extremes in rows["image"].items() if max(abs(x - RHO) for x in extremes) > 1e-3}
    assert not wrong, f"{module}: pixels whose reflectance factor is not {RHO} (least, largest): {wrong}"
    # Each photon's arrival and reflection, exactly, but for float sums over a few thousand photons.
    wrong = {name: shares for name, shares in rows["flux"].items() if max(abs(x - 1.0) for x in shares) > 1e-4}
    assert not wrong, f"{module}: flux shares of the closed form (downwelling, upwelling) that are not 1: {wrong}"
    wrong = {name: shares for name, shares in rows["leaf"].items() if max(abs(x - 1.0) for x in shares) > 1e-4}
    assert not wrong, f"{module}: leaf faces' shares of the closed form (upper, lower: least, largest) not 1: {wrong}"
