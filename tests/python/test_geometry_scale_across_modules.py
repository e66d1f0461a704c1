"""Every pass gives the same answer for the same scene at any size and any position, on every module.

The geometry-scale table: a periodic tile that is not square (LX by LY times a scale s), lifted by a height, under a
sun 0, 30 or 70 degrees from the zenith (its azimuth along +x or +y) and, in some scenes, a uniform sky; an
orthographic camera looking at the tile from 0, 45 or 80 degrees from the nadir, and the measurement plane, scaled
alike. Each scene is built once at its scale and height and seen in two cases (sun and view); across them each scale
(1 mm to 20 km), height (0, 100 m, 10 km), sun, view and scene is met, and each case runs every pass that applies
(the energy balances in the first case of a scene, and in both cases of walls; the leaf transport in the first).
The scenes, with the closed forms the test computes (F0 = E cos(sun zenith) + pi L, the irradiance on a horizontal
face; A the tile's area, so that every tally scales as s^2):

- the flat ground of reflectance g: reflectance factor g in the image and the BRF (to 1e-3), F0 A / 6 arriving in
  each cell of the flux map's 3 x 2 cells and g of it leaving, (1 - g) F0 A / 6 absorbed in each cell of the forward
  grid (cell by cell: the tile is not square, so a map binned by the wrong extent fails), the albedo g F0 A, the
  multiband balance's (1 - g) F0 per ground face, the single-band balance's E cos(sun zenith), the four-component
  image all sunlit soil, a LiDAR echo on the ground at the camera's distance, and the leaf transport above the
  ground (F0 on a face's top, g F0 below);
- an opaque roof of reflectance R over the ground, wall to wall: R above it and no light below it, in every pass;
- a translucent roof of reflectance R and transmittance T over the ground, by the adding method: irradiance E_g =
  T F0 / (1 - g R) on the ground, U = g E_g back up under the roof, reflectance R + T^2 g / (1 - g R) above it;
- black walls of height W lying in two tile borders over the ground, one across x (at x = 0, or x = LX) and one
  across y (at y = LY, or y = 0): a sun along x casts the shadow of the first over W tan(sun zenith) of the tile's
  side LX (the second lies in the sun's plane), a sun along y that of the second over LY; the nadir image's
  reflectance factor, the ground's absorption and its sunlit share lose that part.

Outside the tiles: a terrain-following camera over a lifted ground of 1 mm to 20 km sees its reflectance factor,
and a box at projected map coordinates absorbs 1 - g of the sun on its lit faces.

Errors: the sun's and the sky's photons carry the same power (prob_sun is the sun's share of F0), so a tally of one
event per photon (what a ground or an opaque roof receives, absorbs and reflects) is exact over the tile and
multinomial cell by cell; the translucent roof's tallies bound their variance as the two-layer table does (a photon
adds at most p / (1 - the largest albedo) to a tally of mean m: variance at most that times m); the shadowed shares
are binomial. Under a ground or an opaque roof every face sees the sun and the sky whole or nothing, and every
image sample sees them reflected once, so the balances, the image and the BRF are exact there (the image and the BRF
to a reflectance factor of 1e-3); elsewhere the image gives its standard error, the BRF that error in its own units
and samples, and the balances and the leaf transport the spread of their estimates (48 faces or 16 samples each). A
row holds within 4 errors and a rounding allowance.

Each module runs its table in a child process."""

import math

import numpy as np
import pytest
from module_processes import PROCESS_PRELUDES
from module_tables import SIMULATION_PRELUDES, table_rows

LX, LY = 1.0, 0.75  # the tile's sides at scale 1
ROOF, WALL = 0.2, 0.25  # the roof's height and the walls', at scale 1
PLANE, CAMERA = 0.3, 0.5  # the measurement plane's height and the camera's, at scale 1
GROUND, ROOF_R, ROOF_T = 0.3, 0.2, 0.3  # the ground's reflectance, the translucent roof's reflectance and transmittance
OPAQUE_R = 0.3  # the opaque roof's reflectance
SUN_E, SKY_L = 1000.0, 20.0
NX, NY = 3, 2  # cells of the photon maps
FACES = (6, 4)  # quads of each layer along x and y: 48 triangles, whose estimates give the balances' spread
PHOTONS, SPP, MB_SAMPLES, LEAF_SAMPLES, LEAF_RAYS, BRF_SAMPLES = 12000, 4, 64, 16, 64, 16 * 1024

# The scenes, each built once at its scale and lift (metres) with or without the sky, and seen in its cases: (sun
# zenith, the sun's azimuth along "x" or "y", view zenith); a roof's first case has the sun at the zenith, where the
# single-band balance, which ignores the tiling, has a closed form. `leaf`: the leaf transport runs in the first
# case. The walls of a scene of walls lie in two tile borders, one across x and one across y: a sun along x casts
# the shadow of the first only (the second lies in the sun's plane), a sun along y that of the second.
SCENES = [
    # (scene, scale, lift, sky, leaf, cases)
    ("ground", 1e-3, 0.0, True, True, [(30.0, "x", 45.0), (70.0, "y", 80.0)]),
    ("ground", 1e-2, 100.0, False, False, [(70.0, "x", 80.0), (0.0, "x", 0.0)]),
    ("ground", 1.0, 1e4, True, True, [(0.0, "x", 0.0), (30.0, "y", 45.0)]),
    ("ground", 2e4, 0.0, True, True, [(30.0, "x", 45.0), (70.0, "x", 0.0)]),
    ("opaque roof", 1e-3, 0.0, False, True, [(0.0, "x", 0.0), (70.0, "x", 45.0)]),
    ("opaque roof", 1e3, 1e4, True, False, [(0.0, "x", 80.0), (30.0, "y", 0.0)]),
    ("opaque roof", 1e-2, 100.0, False, True, [(30.0, "y", 45.0), (70.0, "x", 80.0)]),
    ("translucent roof", 1e-2, 0.0, True, True, [(0.0, "x", 80.0), (30.0, "x", 45.0)]),
    ("translucent roof", 2e4, 1e4, False, True, [(0.0, "x", 0.0), (70.0, "y", 45.0)]),
    ("walls at x = 0 and y = LY", 1e-3, 100.0, False, False, [(70.0, "x", 0.0), (30.0, "y", 0.0)]),
    ("walls at x = LX and y = 0", 1e3, 1e4, False, False, [(30.0, "x", 0.0), (70.0, "y", 0.0)]),
    ("walls at x = LX and y = 0", 1e-2, 0.0, False, False, [(70.0, "x", 0.0)]),
    ("walls at x = 0 and y = LY", 1e-3, 0.0, False, False, [(30.0, "y", 0.0)]),
]


def size_name(scale):
    return {1e-3: "1 mm", 1e-2: "1 cm", 1.0: "1 m", 1e3: "1 km", 2e4: "20 km"}[scale]


def row_name(scene, scale, lift, sky, case):
    sun, along, view = case
    lifted = f" lifted {lift:g} m" if lift else ""
    return f"{scene}, {size_name(scale)}{lifted}{', sky' if sky else ''}: sun {sun:g} from +{along}, view {view:g}"


# name: (scene, scale, lift, sky, sun zenith, sun along, view zenith); the rows that run the leaf transport and
# those that run the energy balances.
ROWS = {row_name(scene, scale, lift, sky, case): (scene, scale, lift, sky) + tuple(case)
        for scene, scale, lift, sky, leaf, cases in SCENES for case in cases}
LEAF_ROWS = {row_name(scene, scale, lift, sky, cases[0]) for scene, scale, lift, sky, leaf, cases in SCENES if leaf}
BALANCE_ROWS = {row_name(scene, scale, lift, sky, case) for scene, scale, lift, sky, leaf, cases in SCENES
                for k, case in enumerate(cases) if k == 0 or scene.startswith("walls")}
# Scenes that are not tiled: a terrain-following camera over a ground of every size, and a box at projected map
# coordinates under a sun from BOX_SUN (60 degrees from the zenith, toward -x and -y) whose photons enter through
# its faces.
TERRAIN_FOLLOWING = [("terrain following, 1 mm", 1e-3), ("terrain following, 1 m", 1.0),
                     ("terrain following, 20 km", 2e4)]
BOXES = [("box of 100 m at map coordinates (500 km, 5000 km)", (5e5, 5e6, 0.0), 100.0)]
BOX_SUN = (math.sin(math.radians(60)) * math.cos(math.radians(235)),
           math.sin(math.radians(60)) * math.sin(math.radians(235)), math.cos(math.radians(60)))
BOUND = 4.0  # standard errors
# The BRF renders BRF_SAMPLES where the image renders 16 x 12 x SPP: its error is the image's times the square root
# of their ratio, and 4 times that on the CPU module, whose BRF paths meet Russian roulette earlier; the multiband
# balance's estimates of neighbouring faces correlate, so that their spread understates its mean's error by up to 1.6
# (both as the two-layer table finds).
BRF_SPREAD = 4.0 * math.sqrt(16 * 12 * SPP / BRF_SAMPLES)
MULTIBAND_SPREAD = 2.0

# Per module, after its prelude: FORWARD_BRF, whether its forward run takes BRF directions.
MODULE_EXTRAS = {"embree": "FORWARD_BRF = True\n", "vulkan": "FORWARD_BRF = False\n",
                 "optix twin": "FORWARD_BRF = True\n"}

TABLE = """
import json, math
import numpy as np
from host_compiler import set_field_program_requirements
from turbid_meshes import cube

LX, LY, ROOF, WALL, PLANE, CAMERA = %r
GROUND, ROOF_R, ROOF_T, OPAQUE_R, SUN_E, SKY_L = %r
NX, NY, FACES, PHOTONS, SPP, MB_SAMPLES, LEAF_SAMPLES, LEAF_RAYS, BRF_SAMPLES = %r
TERRAIN_FOLLOWING, BOXES, BOX_SUN = %r

def quads(corners, nu, nv):
    # An nu x nv grid of quads over the parallelogram corners[0] + a (corners[1] - corners[0]) + b (corners[2] -
    # corners[0]), facing along (corner 1 - corner 0) x (corner 2 - corner 0).
    o, u, v = (np.float64(c) for c in corners)
    points = np.float32([o + (u - o) * i / nu + (v - o) * j / nv for j in range(nv + 1) for i in range(nu + 1)])
    n = np.cross(u - o, v - o)
    normals = np.float32([n / np.linalg.norm(n)] * len(points))
    k = lambda i, j: j * (nu + 1) + i
    triangles = [t for j in range(nv) for i in range(nu)
                 for t in ((k(i, j), k(i + 1, j), k(i + 1, j + 1)), (k(i, j), k(i + 1, j + 1), k(i, j + 1)))]
    return points, normals, np.int32(triangles)

def direction(zenith, along="x"):
    z = math.radians(zenith)
    return [0.0, math.sin(z), math.cos(z)] if along == "y" else [math.sin(z), 0.0, math.cos(z)]

def build(scene, s, lift, sky, crown=False):
    # The ground (instance 0) and the scene's roof or walls (instance 1) over a tile of LX by LY times s lifted by
    # `lift`, under the sky or none; `crown` adds a small box of leaves of no leaf area over the middle of the
    # ground, inside the tile (the leaf transport wants a turbid medium in the scene, on some module).
    lx, ly, z, top = LX * s, LY * s, lift, lift + ROOF * s
    t = new_scene()
    t.set_num_bands(1)
    # Offsets: 0 the ground, 1 the opaque roof, 2 to 4 the translucent roof (its reflectance on each face, its
    # transmittance), 5 black, 6 the sun, 7 the sky.
    t.upload_spectral_params([GROUND, OPAQUE_R, ROOF_R, ROOF_R, ROOF_T, 0.0, SUN_E, SKY_L])
    t.set_thermal_mode(False, [550.0])
    t.add_material(14, 0, [], 0, "surface.lambertian")
    t.add_instance(t.add_mesh(*quads([[0, 0, z], [lx, 0, z], [0, ly, z]], *FACES), 0), 0, 0, 0)
    roof = {"opaque roof": (1, "surface.lambertian"), "translucent roof": (2, "surface.diffuse_transmitter")}
    if scene in roof:
        m = t.add_material(14, roof[scene][0], [], 0, roof[scene][1])
        t.add_instance(t.add_mesh(*quads([[0, 0, top], [lx, 0, top], [0, ly, top]], *FACES), m), 0, 0, 0)
    elif scene.startswith("walls"):
        m = t.add_material(14, 5, [], 0, "surface.lambertian")
        high = z + WALL * s
        x, y = (0.0, ly) if scene.endswith("y = LY") else (lx, 0.0)
        v1, n1, t1 = quads([[x, 0, z], [x, ly, z], [x, 0, high]], 1, 1)
        v2, n2, t2 = quads([[0, y, z], [0, y, high], [lx, y, z]], 1, 1)
        t.add_instance(t.add_mesh(np.concatenate([v1, v2]), np.concatenate([n1, n2]),
                                  np.concatenate([t1, t2 + len(v1)]), m), 0, 0, 0)
    if crown:
        leaves = t.add_material(14, 2, [], 0, "surface.diffuse_transmitter")
        t.set_optical_turbid_media([0.0], [0], [1], [0.0], [-1] * leaves + [0])
        v, triangles = cube()
        lo, hi = np.float64([0.4 * lx, 0.4 * ly, z + 0.02 * s]), np.float64([0.6 * lx, 0.6 * ly, z + 0.05 * s])
        t.add_instance(t.add_mesh(np.float32(lo + v * (hi - lo)), np.zeros((0, 3), np.float32),
                                  triangles.astype(np.int32), leaves), 0, 0, 0)
    t.set_emitter(0, [0.0, 0.0, 1.0], 6)
    if sky:
        t.set_sky(7)
    t.set_repetitive(1000, lx, ly)
    t.set_measurement_plane(lift + PLANE * s)
    set_field_program_requirements(t, turbid=crown)
    t.build()
    return t

def aim(t, s, lift, sun, along, view):
    # The sun of the case, and the camera along its view from the centre of the tile's top (an orthographic image
    # of 16 x 12 pixels over the tile's footprint).
    t.update_emitter_direction(np.float32(direction(sun, along)))
    u = direction(view)
    lx, ly, d = LX * s, LY * s, CAMERA * s / u[2]
    t.set_sensor(0, 16, 12, lx, ly, np.float32([1, 0, u[0], lx / 2 + u[0] * d, 0, 1, u[1], ly / 2 + u[1] * d,
                                                0, 0, u[2], lift + ROOF * s + u[2] * d, 0, 0, 0, 1]))

def spread(values):
    values = np.asarray(values, np.float64).ravel()
    return [float(values.mean()), float(values.std(ddof=1) / math.sqrt(values.size))]

def leaf_rows(scene, s, lift, sky, sun, along):
    # What faces facing up absorb halfway to the roof's height over the ground, outside any medium, on both sides.
    t = build(scene, s, lift, sky, crown=True)
    n, k = LEAF_SAMPLES, np.arange(LEAF_SAMPLES)
    positions = np.float32(np.stack([(k %% 4 + 0.5) / 4 * LX * s, (k // 4 + 0.5) / (n // 4) * LY * s,
                                     np.full(n, lift + 0.5 * ROOF * s)], axis=1))
    x, y, z = direction(sun, along)
    leaf = call("leaf", t, positions=positions, normals=np.float32([[0, 0, 1]] * n),
                medium_ids=np.full(n, -1, np.int32), instance_ids=np.full(n, -1, np.int32),
                active_medium_offsets=np.zeros(n + 1, np.int32), active_medium_ids=np.zeros(0, np.int32),
                active_instance_ids=np.zeros(0, np.int32), n_bands=1, rays_per_sample=LEAF_RAYS, max_depth=16,
                sun_irradiance=np.float32([SUN_E]), sky_diffuse_radiance=np.float32([SKY_L if sky else 0.0]),
                medium_reflectance=np.float32([[0.0]]), medium_back_reflectance=np.float32([[0.0]]),
                medium_transmittance=np.float32([[0.0]]), instance_lw_radiance=np.zeros(0, np.float32),
                instance_emissivity=np.zeros(0, np.float32), sun_dir_x=x, sun_dir_y=y, sun_dir_z=z)["payload"]
    return {"leaf top": spread(leaf[0][0]), "leaf bottom": spread(leaf[1][0])}

def case_rows(t, scene, s, lift, sky, sun, along, view):
    # {output: [value, its error from the run or None]}; maps as nested lists.
    aim(t, s, lift, sun, along, view)
    walls, roofed = scene.startswith("walls"), scene.endswith("roof")
    u, z = direction(view), lift
    out = {}
    image = call("image", t, spp=SPP, max_depth=16, outputs=["radiance", "standard_error", "event_aov",
                 "scattering_order"], max_output_order=1)
    radiance = image["payload"][..., 0].astype(np.float64)
    error = image["standard_error"][..., 0].astype(np.float64)
    out["image"] = [float(radiance.mean()), float(math.sqrt((error ** 2).sum()) / radiance.size)]
    if scene != "translucent roof":  # one scattering: the sun's light and the sky's, each reflected once
        aov = image["event_aov"]
        out["image sun reflected"] = [float(np.mean(aov["surface"])), None]
        out["image sky reflected"] = [float(np.mean(aov["environment"])), None]
        out["image single scattering"] = [float(np.mean(image["scattering_order"][1])), None]
    if brf is not None and not walls:
        out["brf"] = [float(brf(t, np.float32(u), BRF_SAMPLES)[0, 0]), None]
    sun_share = SUN_E * math.cos(math.radians(sun))
    prob_sun = sun_share / (sun_share + math.pi * SKY_L) if sky else 1.0
    heights = np.float32([z - s, z + 0.1 * s, z + 0.3 * s, z + s])  # the ground's layer, the roof's, above
    forward = dict(nx=NX, ny=NY, layer_heights=heights, num_photons=PHOTONS, num_bands=1, prob_sun=prob_sun,
                   max_depth=16, terrain_instance_id=0 if walls else -1)
    if FORWARD_BRF and not walls:
        forward.update(brf_directions=np.float32(u), num_brf_dirs=1)
    f = call("forward", t, **forward)
    if walls:
        out["forward terrain"] = [float(f["terrain"][0]), None]
    else:
        out["forward ground cells"] = [f["grid"][0, ..., 0].tolist(), None]
        out["forward roof cells"] = [f["grid"][1, ..., 0].tolist(), None]
        if FORWARD_BRF:
            out["forward albedo"] = [float(f["albedo"][0]), None]
            out["forward brf"] = [float(f["brf"][0, 0]), None]
        flux = call("flux", t, nx=NX, ny=NY, num_photons=PHOTONS, num_bands=1, prob_sun=prob_sun, max_depth=16,
                    rr_depth=16)
        out["flux downwelling cells"] = [flux["downwelling"][..., 0].tolist(), None]
        if scene != "translucent roof":  # there what leaves a cell depends on how far its paths run
            out["flux upwelling cells"] = [flux["upwelling"][..., 0].tolist(), None]
    four = call("four", t, num_samples=16, terrain_instance_id=0)["fractions"].astype(np.float64)
    out["four sunlit soil"] = [float(four[..., 0].mean()), None]
    out["four sunlit leaf"] = [float(four[..., 1].mean()), None]
    if not walls:
        # A pulse from the camera toward the middle of the tile's top.
        reach = CAMERA * s / u[2]
        origin = np.float64([LX * s / 2, LY * s / 2, lift + (ROOF * s if roofed else 0.0)]) + reach * np.float64(u)
        bin = 1e-3 * reach  # and a pulse two bins long (a nanosecond spans 0.15 m of range)
        lidar = call("lidar", t, pulse_origins=np.float32(origin), pulse_directions=-np.float32(u),
                     pulse_times=np.zeros(1), num_pulses=1, direct_mode=True, min_range=0.5 * reach,
                     max_range=1.5 * reach, range_resolution=bin, pulse_fwhm_ns=2 * bin / 0.15)
        out["lidar echo"] = [np.asarray(lidar["points"], np.float64).tolist(), None]
    return out

def balance_rows(t, scene, s, lift, sky, sun, along):
    # What the faces of the ground (and the roof) absorb in the energy balances, per face.
    x, y, z = direction(sun, along)
    light = dict(sun_dir_x=x, sun_dir_y=y, sun_dir_z=z)
    mb = call("multiband", t, n_bands=1, n_samples=MB_SAMPLES, max_depth=16, sun_irradiance=np.float32([SUN_E]),
              sky_diffuse_radiance=np.float32([SKY_L if sky else 0.0]), two_sided=True, **light)["payload"]
    ground = slice(0, 2 * FACES[0] * FACES[1])
    out = {"multiband ground top": spread(mb[0][0, ground])}
    if scene.endswith("roof"):
        out["multiband roof top"] = spread(mb[0][0, ground.stop:])
    if not scene.startswith("walls") and (scene == "ground" or sun == 0.0):  # the single band ignores the tiling
        balance = call("balance", t, band_type=0, n_samples=16, sun_irradiance=SUN_E, sky_diffuse_radiance=0.0,
                       sky_lw_radiance=0.0, two_sided=True, **light)
        out["balance ground top"] = spread(balance[0][ground])
    return out

def scene_rows(scene, s, lift, sky, leaf, cases):
    # {row name: its outputs} of the scene's cases, each (name, (sun, along, view)): every pass in each case, but
    # the balances only in the first (and in each case of walls, whose shadow the sun's azimuth chooses) and the
    # leaf transport in the first where `leaf`.
    t = build(scene, s, lift, sky)
    rows = {}
    for k, (name, (sun, along, view)) in enumerate(cases):
        rows[name] = case_rows(t, scene, s, lift, sky, sun, along, view)
        if k == 0 or scene.startswith("walls"):
            rows[name].update(balance_rows(t, scene, s, lift, sky, sun, along))
        if leaf and k == 0:
            rows[name].update(leaf_rows(scene, s, lift, sky, sun, along))
    return rows

def bounded(s, mesh, sensor, terrain_following=False):
    # A scene of one Lambertian mesh of reflectance GROUND, not tiled, under a sun 30 degrees from the zenith along
    # x (a box: along x and y), an orthographic camera of s by s at `sensor`.
    t = new_scene()
    t.set_num_bands(1)
    t.upload_spectral_params([GROUND, SUN_E])
    t.set_thermal_mode(False, [550.0])
    t.add_material(14, 0, [], 0, "surface.lambertian")
    t.add_instance(t.add_mesh(*mesh, 0), 0, 0, 0)
    t.set_emitter(0, direction(30.0) if terrain_following else BOX_SUN, 1)
    t.set_sensor(0, 8, 8, s, s, np.float32(sensor), terrain_following=terrain_following)
    set_field_program_requirements(t)
    t.build()
    return t

def terrain_following(s):
    # A ground of 4 s by 4 s at height 0.3 s, below an orthographic camera looking 45 degrees from the nadir,
    # its rays moved to end on the ground below where they cross z = 0: its image.
    z, u, d = 0.3 * s, direction(45.0), 5 * s
    ground = quads([[-2 * s, -2 * s, z], [2 * s, -2 * s, z], [-2 * s, 2 * s, z]], 1, 1)
    t = bounded(s, ground, [1, 0, u[0], u[0] * d, 0, 1, u[1], 0, 0, 0, u[2], z + u[2] * d, 0, 0, 0, 1], True)
    return [float(np.mean(call("image", t, spp=1, max_depth=4)["payload"])), None]

def box_at(corner, side):
    # A cube of `side` at `corner`, its faces facing out, under a sun along x and y: what it absorbs of forward
    # photons entering through the faces of its bounding box.
    lo, hi = np.float64(corner), np.float64(corner) + side
    (a, b, c), (x, y, z) = lo, hi
    faces = [[[a, b, c], [x, b, c], [a, b, z]], [[x, y, c], [a, y, c], [x, y, z]], [[a, y, c], [a, b, c], [a, y, z]],
             [[x, b, c], [x, y, c], [x, b, z]], [[a, b, z], [x, b, z], [a, y, z]], [[a, y, c], [x, y, c], [a, b, c]]]
    parts = [quads(face, 1, 1) for face in faces]
    v = np.concatenate([p[0] for p in parts])
    mesh = (v, np.concatenate([p[1] for p in parts]), np.concatenate([p[2] + 4 * k for k, p in enumerate(parts)]))
    t = bounded(side, mesh, [1, 0, 0, lo[0] + side / 2, 0, 1, 0, lo[1] + side / 2, 0, 0, 1, hi[2] + side, 0, 0, 0, 1])
    f = call("forward", t, nx=1, ny=1, layer_heights=np.float32([lo[2] - side, hi[2] + side]), num_photons=PHOTONS,
             num_bands=1, terrain_instance_id=-1)
    return [float(f["grid"].sum()), None]

rows = {name: row for entry in SCENES for name, row in scene_rows(*entry).items()}
rows.update({name: {"terrain following image": terrain_following(s)} for name, s in TERRAIN_FOLLOWING})
rows.update({name: {"box absorption": box_at(corner, side)} for name, corner, side in BOXES})
print(json.dumps(rows))
print("ok")
""" % ((LX, LY, ROOF, WALL, PLANE, CAMERA), (GROUND, ROOF_R, ROOF_T, OPAQUE_R, SUN_E, SKY_L),
       (NX, NY, FACES, PHOTONS, SPP, MB_SAMPLES, LEAF_SAMPLES, LEAF_RAYS, BRF_SAMPLES),
       (TERRAIN_FOLLOWING, BOXES, BOX_SUN))


def closed_forms(scene, sun_zenith, sky):
    """F0, the irradiance on the ground, the upward irradiance under the roof, the reflectance above the scene,
    the roof's absorptance (0 without a roof) and the largest albedo a photon meets."""
    f0 = SUN_E * math.cos(math.radians(sun_zenith)) + (math.pi * SKY_L if sky else 0.0)
    if scene == "opaque roof":
        return f0, 0.0, 0.0, OPAQUE_R, 1 - OPAQUE_R, OPAQUE_R
    if scene == "translucent roof":
        ground = ROOF_T * f0 / (1 - GROUND * ROOF_R)
        rho = ROOF_R + ROOF_T * ROOF_T * GROUND / (1 - GROUND * ROOF_R)
        return f0, ground, GROUND * ground, rho, 1 - ROOF_R - ROOF_T, max(ROOF_R + ROOF_T, GROUND)
    return f0, f0, 0.0, GROUND, 0.0, GROUND


def sunlit_share(scene, sun, along):
    """The share of the ground the walls leave in the sun: the wall across the sun's azimuth shades W tan(sun
    zenith) of the tile's side along it (1 without walls)."""
    if not scene.startswith("walls"):
        return 1.0
    return 1 - WALL * math.tan(math.radians(sun)) / (LY if along == "y" else LX)


def expected_rows(name):
    """{output: (value, standard error or None for the run's own, allowance, how much the run's own understates its
    spread)}; a map's value is each cell's."""
    scene, s, lift, sky, sun, along, view = ROWS[name]
    f0, e_g, up, rho, roof_a, most = closed_forms(scene, sun, sky)
    area, cells, cos_sun, cos_view = LX * LY * s * s, NX * NY, math.cos(math.radians(sun)), math.cos(math.radians(view))
    photon = f0 * area / PHOTONS  # every photon's power: the sky's share of photons is its share of the light
    below = 1 / (1 - most)  # at most what one photon adds, in its power, to the arrivals below a roof

    def photons(value, per_photon=below):
        # A tally to which a photon adds at most per_photon of its power.
        return value, math.sqrt(max(value, 0.0) * per_photon * photon), 1e-5 * f0 * area, 1.0

    def exact(value, scale=f0):
        return value, 0.0, 1e-5 * scale, 1.0

    def run(value, understated=1.0):
        return value, None, 1e-5 * f0, understated

    factor = 1e-3 * f0 / math.pi  # a reflectance factor of 1e-3, in radiance
    if scene.startswith("walls"):
        lit, direct = sunlit_share(scene, sun, along), SUN_E * cos_sun
        binomial = lambda n: math.sqrt(lit * (1 - lit) / n)  # noqa: E731
        return {
            "image": (GROUND * direct * lit / math.pi, None, factor, 1.0),
            "image sun reflected": (GROUND * direct * lit / math.pi, None, factor, 1.0),
            "image sky reflected": exact(0.0),
            "image single scattering": (GROUND * direct * lit / math.pi, None, factor, 1.0),
            "forward terrain": ((1 - GROUND) * direct * lit * area, (1 - GROUND) * direct * area * binomial(PHOTONS),
                                1e-5 * f0 * area, 1.0),
            "multiband ground top": ((1 - GROUND) * direct * lit,
                                     (1 - GROUND) * direct * binomial(MB_SAMPLES * 2 * FACES[0] * FACES[1]), 1e-5 * f0,
                                     1.0),
            "four sunlit soil": (lit, binomial(16 * 12 * 16), 1e-6, 1.0),
            "four sunlit leaf": exact(0.0, 1.0),
        }
    ground = scene == "ground"
    rows = {
        "image": (rho * f0 / math.pi, None, factor, 1.0),
        "image sun reflected": (rho * SUN_E * cos_sun / math.pi, None, factor, 1.0),
        "image sky reflected": (rho * (SKY_L if sky else 0.0), None, factor, 1.0),
        "image single scattering": (rho * f0 / math.pi, None, factor, 1.0),
        "brf": (rho * f0 * area * cos_view / math.pi, None, factor * area * cos_view, BRF_SPREAD),
        "forward ground cells": photons((1 - GROUND) * e_g * area / cells),
        "forward roof cells": photons(roof_a * (f0 + up) * area / cells),
        "forward albedo": photons(rho * f0 * area, 1.0),
        "forward brf": photons(rho * f0 * area * cos_view / math.pi, cos_view / math.pi * below),
        "flux downwelling cells": photons((f0 + (0.0 if ground else e_g + up)) * area / cells),
        "multiband ground top": run((1 - GROUND) * e_g, MULTIBAND_SPREAD),
        "multiband roof top": run(roof_a * f0, MULTIBAND_SPREAD),
        "balance ground top": exact(SUN_E * cos_sun if ground else 0.0),
        "four sunlit soil": exact(1.0 if ground else 0.0, 1.0),
        "four sunlit leaf": exact(0.0 if ground else 1.0, 1.0),
        "leaf top": run(e_g),
        "leaf bottom": run(GROUND * e_g if ground else up),
    }
    if scene != "translucent roof":
        # One event per photon, each photon of the same power: each cell holds the photons that met the tile
        # there (multinomial), and what leaves it is the reflectance's share of what arrived, photon by photon;
        # what the tile absorbs and reflects is exact.
        share = math.sqrt((1 - 1 / cells) / (PHOTONS / cells))
        for output in ("forward ground cells", "forward roof cells", "flux downwelling cells"):
            value = rows[output][0]
            rows[output] = (value, value * share, 1e-5 * f0 * area, 1.0)
        rows["flux upwelling cells"] = (rho * f0 * area / cells, rho * f0 * area / cells * share, 1e-5 * f0 * area,
                                        1.0)
        rows["forward albedo"] = exact(rho * f0 * area, f0 * area)
        rows["forward brf"] = exact(rho * f0 * area * cos_view / math.pi, f0 * area)
        # Every face sees the sun and the sky whole, or nothing: the balances' estimates are exact, and so are the
        # image's and the BRF's samples (each sees the sun's light and the uniform sky's reflected once), within a
        # reflectance factor of 1e-3.
        rows["multiband ground top"] = exact((1 - GROUND) * e_g)
        rows["multiband roof top"] = exact(roof_a * f0)
        for output in ("image", "image sun reflected", "image sky reflected", "image single scattering", "brf"):
            value, _, allowance, _ = rows[output]
            rows[output] = (value, 0.0, allowance, 1.0)
    else:  # light scattered many times, by events of both kinds
        del rows["image sun reflected"], rows["image sky reflected"], rows["image single scattering"]
    if ground:
        del rows["multiband roof top"]
    elif sun != 0.0:  # the single-band balance ignores the tiling: the sun passes the roof's edge
        del rows["balance ground top"]
    if name not in BALANCE_ROWS:
        for output in ("multiband ground top", "multiband roof top", "balance ground top"):
            rows.pop(output, None)
    if name not in LEAF_ROWS:
        del rows["leaf top"], rows["leaf bottom"]
    return rows


def lidar_wrong(name, points):
    """What is wrong with the LiDAR echo of a pulse from the camera toward the middle of the tile's top: one return,
    on the roof or the ground there, at the camera's distance (within a range bin); None when nothing is."""
    scene, s, lift, sky, sun, along, view = ROWS[name]
    top = lift + (ROOF * s if scene.endswith("roof") else 0.0)
    reach = CAMERA * s / math.cos(math.radians(view))
    if len(points) != 1:
        return points
    x, y, z, _, number, count, distance, pulse = points[0]
    rounding = 4e-6 * max(s, lift)  # float rounding of the scene's coordinates, a few dozen units in the last place
    if not (abs(x - LX * s / 2) <= rounding and abs(y - LY * s / 2) <= rounding and abs(z - top) <= rounding and
            abs(distance - reach) <= 1e-3 * reach and (number, count, pulse) == (1, 1, 0)):
        return points[0]
    return None


# The passes a module does not offer.
MISSING = {"vulkan": {"forward albedo", "forward brf"}, "optix twin": {"brf"}}


@pytest.fixture(scope="module", params=list(SIMULATION_PRELUDES))
def module_rows(request):
    module = request.param
    named = [(scene, scale, lift, sky, leaf, [(row_name(scene, scale, lift, sky, case), case) for case in cases])
             for scene, scale, lift, sky, leaf, cases in SCENES]
    code = (SIMULATION_PRELUDES[module] + PROCESS_PRELUDES[module] + MODULE_EXTRAS[module] + "SCENES = " +
            repr(named) + "\n" + TABLE)
    return module, table_rows(module, code, timeout=600)


@pytest.mark.parametrize("row", list(ROWS))
def test_every_pass_holds_to_its_closed_form_at_every_scale_and_height(module_rows, row):
    module, rows = module_rows
    got, want = dict(rows[row]), expected_rows(row)
    wrong = {}
    if "lidar echo" in got:
        echo = lidar_wrong(row, got.pop("lidar echo")[0])
        if echo is not None:
            wrong["lidar echo"] = echo
    assert set(got) == set(want) - MISSING.get(module, set()), (module, row, set(got) ^ set(want))
    for name, (value, error) in got.items():
        expected, bound, allowance, understated = want[name]
        if name.startswith("image "):  # a part of the image: its error at most the whole's
            error = rows[row]["image"][1]
        if name == "brf":  # the image's error, in the BRF's units (see BRF_SPREAD)
            scene, s, lift, sky, sun, along, view = ROWS[row]
            error = rows[row]["image"][1] * LX * LY * s * s * math.cos(math.radians(view))
        error = bound if bound is not None else understated * error
        off = np.abs(np.asarray(value, np.float64) - expected)
        if not np.all(off <= BOUND * error + allowance):
            wrong[name] = (value, expected, error)
    assert not wrong, (module, row, wrong)


# Outside the tiles: the terrain-following image of a ground is its reflectance factor, sample by sample (a ray
# started 100 km back missed a small ground); the box absorbs 1 - GROUND of what the sun puts on its three lit faces,
# photon by photon (a start a fixed 0.1 beyond a face rounded onto the face at map coordinates).
BOUNDED = {**{name: ("terrain following image", GROUND * SUN_E * math.cos(math.radians(30)) / math.pi)
              for name, s in TERRAIN_FOLLOWING},
           **{name: ("box absorption", (1 - GROUND) * SUN_E * side * side * sum(abs(c) for c in BOX_SUN))
              for name, corner, side in BOXES}}


@pytest.mark.parametrize("row", list(BOUNDED))
def test_scenes_outside_the_tiles_hold_to_their_closed_forms(module_rows, row):
    module, rows = module_rows
    output, expected = BOUNDED[row]
    value = rows[row][output][0]
    assert abs(value - expected) <= 1e-5 * expected, (module, row, value, expected)
