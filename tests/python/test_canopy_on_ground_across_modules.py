"""A slab of leaves resting on the ground, or crossed by it, is walked through as one medium on every module (the
OptiX one on its twin): what the passes that walk media report of it is the answer of the part of the slab above the
ground, wherever the slab's bottom lies against the ground.

The slab: a box THICK thick over the whole periodic TILE x TILE tile (wall to wall), of spherical leaves (G = 0.5) at
leaf area density LAD, over a Lambertian ground at height 0: its bottom 0.5 m up, on the ground, 10 um below it,
0.1 m below it, or on a ground tilted along x that crosses the slab's bottom in the middle of the tile. The slab's
walls lie on the tile's: a walk that crosses a wall inside the slab finds itself in it again on the other side, and
a ground at or just above the slab's bottom must neither hide the slab from that look-up nor be stepped over when
a walk leaves the slab through its bottom.

Closed forms for black leaves over a ground of reflectance g, with L = LAD times the slab's height above the ground,
Ts = exp(-G L / cos(sun)) and Td = 2 E3(G L) (the slab's diffuse transmittance): the leaves absorb 1 - Ts + g Ts
(1 - Td) of the light entering, the ground (1 - g) Ts; the BRF toward a view v (and the image's reflectance factor
at nadir) is g Ts exp(-G L / cos(v)); the multiband balance's ground absorbs (1 - g) Ts of the sun and (1 - g) Td
of a sky's irradiance, and under that sky alone the image at nadir sees radiance g Td exp(-G L) per unit of the
sky's (its paths leave the ground up through the leaves to the sky); a level leaf in
the slab at height h above the slab's base receives E cos(sun) exp(-G LAD (THICK - h) / cos(sun)) on its upper face
and g E cos(sun) Ts 2 E3(G LAD h) from the ground on its lower one; a LiDAR pulse from above echoes from the ground
through the leaves, which, black, echo nothing, so its waveform holds the ground's echo alone, in exp(-2 G L). Over
the tilted ground, under a sun from -x, the leaves absorb what each photon's way down through the slab to where it
meets the ground takes (found here for 4000 entry points). For translucent leaves (reflectance and transmittance
LEAF each) over the grey ground no closed form: the same slab floating 0.5 m above the ground, whose answer the air
gap between two layers filling the tile does not change.

Errors: a photon of power p deposits at most p in all: a tally's variance is at most its value times p, over the
photons; the image and the backward BRF give their own (the BRF's in the image's pixels and samples, as the
two-layers table takes it); the multiband balance and the leaf transport give one estimate per primitive or sample,
whose spread gives theirs. Within 4 errors, and SLACK of the value: a leaf sample's walks start a step off it, and
the LiDAR waveform and the black leaves' multiband ground and upper leaf faces are otherwise exact. A slab 10 cm
thick 10 km up is a hundred floats of height thick: there each length holds to a float, SIZE_SLACK.

What the table found: with the slab on the ground the CPU module's leaves absorbed 0.66 instead of 0.73 and its
ground a quarter of its share (the look-up after a wall stepped past the ground and missed the slab's bottom); on
every module a walk leaving the slab through its bottom stepped past a ground lying there (the Vulkan and OptiX
modules' ground absorbed nothing, their images were black); with the ground 10 um above the slab's bottom the CPU
and OptiX modules' leaves absorbed 0.66 instead of 0.73; a walk leaving the slab through its bottom at the scene's
lowest height left the scene at once, past the ground there."""

import math

import pytest
from module_processes import PROCESS_PRELUDES
from module_tables import SIMULATION_PRELUDES, table_rows

TILE, LAD, THICK, G = 2.0, 2.0, 1.0, 0.5
GREY, LEAF, TILT = 0.2, 0.1, 0.1  # the grey ground's reflectance, the translucent leaves', the tilted ground's slope
PHOTONS, SPP, MB_SAMPLES, RAYS, LEAF_HEIGHT = 4000, 8, 32, 32, 0.05
SKY_SPP = 1024  # the sky image's: its light comes up from the ground through the leaves
CELLS = 4  # quads per side of the ground
BOUND = 4.0  # standard errors
# The share a deterministic row may miss by: a leaf sample's walks start a step off the leaf, 1e-4 of the slab. A slab
# 10 cm thick 10 km up is a hundred floats of height thick, each length in it good to a float: 1e-2 there.
SLACK = 1e-3
SIZE_SLACK = {"10 cm of leaves lifted 10 km": 1e-2}
BRF_VIEWS = (0.0, 45.0)
# The slab's bottom.
PLACEMENTS = {"0.5 m up": 0.5, "on the ground": 0.0, "10 um below the ground": -1e-5, "0.1 m below the ground": -0.1}

# (leaves' reflectance and transmittance, ground's reflectance, sun zenith in degrees, placement); the sun lies in the
# +x half of the x-z plane but over the tilted ground.
CASES = {
    **{f"black leaves, black ground, {p}": (0.0, 0.0, 30.0, p) for p in PLACEMENTS},
    **{f"black leaves, grey ground, sun 60, {p}": (0.0, GREY, 60.0, p) for p in ("on the ground", "10 um below the ground")},
    "black leaves, black ground, tilted ground": (0.0, 0.0, 30.0, "tilted"),
    **{f"translucent leaves, grey ground, sun 0, {p}": (LEAF, GREY, 0.0, p)
       for p in ("0.5 m up", "on the ground", "10 um below the ground")},
}

# Per module, after its processes (module_processes): FORWARD, extra arguments of its forward run (OptiX returns the
# light entering only when asked); FORWARD_BRF, whether that run takes BRF directions.
MODULE_EXTRAS = {
    "embree": "FORWARD, FORWARD_BRF = {}, True\n",
    "vulkan": "FORWARD, FORWARD_BRF = {}, False\n",
    "optix twin": "FORWARD, FORWARD_BRF = {'track_incident': True}, True\n",
}

TABLE = """
import json, math
import numpy as np
from host_compiler import set_field_program_requirements

TILE, LAD, THICK, TILT, LIFT, INSET = %r
PHOTONS, SPP, MB_SAMPLES, RAYS, LEAF_HEIGHT, CELLS, BRF_VIEWS, SKY_SPP = %r
QUADS = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]

def slab():
    # The box over the tile (set in from its walls by INSET of it) from height 0, each face with corners of its own
    # and its outward normal.
    lo, hi = (INSET * TILE, INSET * TILE, 0.0), (TILE - INSET * TILE, TILE - INSET * TILE, THICK)
    v = np.float32([[hi[0] if k & 1 else lo[0], hi[1] if k & 2 else lo[1], hi[2] if k & 4 else lo[2]]
                    for k in range(8)])[np.ravel(QUADS)]
    n = np.cross(v[1::4] - v[0::4], v[2::4] - v[1::4])
    n = np.float32(np.repeat(n / np.linalg.norm(n, axis=1, keepdims=True), 4, axis=0))
    return v, n, [t for f in range(0, 24, 4) for t in ((f, f + 1, f + 2), (f, f + 2, f + 3))]

def ground(tilt):
    # A CELLS x CELLS grid of quads over the tile at height LIFT + tilt (x - TILE / 2), facing up.
    xs = np.linspace(0.0, TILE, CELLS + 1)
    v = np.float32([[x, y, LIFT + tilt * (x - TILE / 2)] for y in xs for x in xs])
    n = np.float32([[-tilt, 0, 1]] * len(v)) / math.sqrt(1 + tilt * tilt)
    quads = [(j * (CELLS + 1) + i, j * (CELLS + 1) + i + 1, (j + 1) * (CELLS + 1) + i + 1, (j + 1) * (CELLS + 1) + i)
             for j in range(CELLS) for i in range(CELLS)]
    return v, n, [t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))]

def sun_of(case):
    theta = math.radians(case[2])
    return [-math.sin(theta) if case[3] == "tilted" else math.sin(theta), 0.0, math.cos(theta)]

def optics(case):
    # The ground's reflectance, the leaves' reflectance on both faces and transmittance, the sun, the sky's radiance.
    return [case[1], case[0], case[0], case[0], 1.0, 1.0]

def set_optics(s, values):
    if hasattr(s, "update_spectral_params"):
        s.update_spectral_params(0, np.float32(values))
    else:
        s.upload_spectral_params(values)

def scene(case, tilt=0.0):
    # The ground (instance 0) and the slab (instance 1, medium 0), to be placed (place()).
    s = new_scene()
    s.set_num_bands(1)
    s.upload_spectral_params(optics(case))
    s.set_thermal_mode(False, [550.0])
    g = s.add_material(14, 0, [], 0, "surface.lambertian")
    leaves = s.add_material(14, 1, [], 0, "surface.diffuse_transmitter")
    s.set_optical_turbid_media([LAD], [0], [1], [0.0], [-1, 0])
    s.add_instance(s.add_mesh(*ground(tilt), g), 0, 0, 0)
    s.add_instance(s.add_mesh(*slab(), leaves), 0, 0, LIFT)
    s.set_emitter(0, sun_of(case), 4)
    s.set_repetitive(1000, TILE, TILE)
    s.set_measurement_plane(LIFT + THICK + TILE / 4)
    s.set_sensor(0, 8, 8, TILE, TILE,
                 np.float32([1, 0, 0, TILE / 2, 0, 1, 0, TILE / 2, 0, 0, 1, LIFT + 5 * TILE, 0, 0, 0, 1]))
    set_field_program_requirements(s, turbid=True)
    s.build()
    return s

def place(s, case, bottom):
    # The case's optics and sun, the slab's bottom at `bottom`, built again (a scene keeps its pipelines so).
    set_optics(s, optics(case))
    s.update_emitter_direction(np.float32(sun_of(case)))
    s.update_instance_transform(1, np.float32([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, LIFT + bottom]))
    s.set_measurement_plane(LIFT + bottom + THICK + TILE / 4)
    s.refit_ias()
    s.build()

def spread(values):
    values = np.asarray(values, np.float64).ravel()
    return [float(values.mean()), float(values.std(ddof=1) / math.sqrt(values.size))]

def views():
    out = []
    for zenith in BRF_VIEWS:
        v = math.radians(zenith)
        out += [math.sin(v), 0.0, math.cos(v)]
    return np.float32(out)

def forward_rows(s, cos_sun):
    arguments = dict(nx=1, ny=1, layer_heights=np.float32([LIFT - 5, LIFT + 5]), num_photons=PHOTONS, num_bands=1, max_depth=16,
                     terrain_instance_id=0, **FORWARD)
    if FORWARD_BRF:
        arguments.update(brf_directions=views(), num_brf_dirs=len(BRF_VIEWS))
    f = call("forward", s, **arguments)
    entering = float(f["incident"][0])
    out = {"forward leaves": [float(f["grid"].sum()) / entering, None],
           "forward ground": [float(f["terrain"][0]) / entering, None]}
    if FORWARD_BRF:
        for k, zenith in enumerate(BRF_VIEWS):  # radiant intensity of the light entering the tile
            c = math.cos(math.radians(zenith))
            out[f"forward brf {zenith:g}"] = [float(f["brf"][k, 0]) * math.pi / (entering * c), None]
    return out

def backward_rows(case, s):
    out = {}
    image = call("image", s, spp=SPP, max_depth=16, outputs=["radiance", "standard_error"])
    radiance, error = image["payload"][..., 0].astype(np.float64), image["standard_error"][..., 0].astype(np.float64)
    factor = math.pi / math.cos(math.radians(case[2]))
    out["image"] = [float(radiance.mean()) * factor, float(math.sqrt((error ** 2).sum()) / radiance.size) * factor]
    if brf is not None and case[1] > 0:  # over a grey ground; as many samples as the image, over the tile
        for k, value in enumerate(brf(s, views(), 64 * SPP)[:, 0]):
            c = math.cos(math.radians(BRF_VIEWS[k]))
            out[f"brf {BRF_VIEWS[k]:g}"] = [float(value) * factor / (TILE * TILE * c), out["image"][1]]
    sun = sun_of(case)
    mb = call("multiband", s, n_bands=1, n_samples=MB_SAMPLES, max_depth=16, sun_irradiance=np.float32([1.0]),
              sky_diffuse_radiance=np.float32([0.0]), sun_dir_x=sun[0], sun_dir_y=sun[1], sun_dir_z=sun[2],
              two_sided=True)["payload"]
    out["multiband ground"] = spread(np.asarray(mb[0], np.float64)[0, :2 * CELLS * CELLS] / sun[2])
    sky = call("multiband", s, n_bands=1, n_samples=MB_SAMPLES, max_depth=16, sun_irradiance=np.float32([0.0]),
               sky_diffuse_radiance=np.float32([1.0]), sun_dir_x=sun[0], sun_dir_y=sun[1], sun_dir_z=sun[2],
               two_sided=True)["payload"]
    out["multiband sky ground"] = spread(np.asarray(sky[0], np.float64)[0, :2 * CELLS * CELLS] / math.pi)
    if case[0] == 0.0 and case[1] > 0 and case[3] == "on the ground":
        out["sky image"] = sky_image(case, s)
    return out

def sky_image(case, s):
    # The image under the sky alone (radiance 1, the sun's value 0): its paths leave the ground up through the leaves.
    set_optics(s, optics(case)[:4] + [0.0, 1.0])
    s.set_sky(5)
    s.build()
    image = call("image", s, spp=SKY_SPP, max_depth=16, outputs=["radiance", "standard_error"])
    s.set_sky(-1)
    set_optics(s, optics(case))
    s.build()
    radiance, error = image["payload"][..., 0].astype(np.float64), image["standard_error"][..., 0].astype(np.float64)
    return [float(radiance.mean()), float(math.sqrt((error ** 2).sum()) / radiance.size)]

def leaf_rows(case, s, base):
    # 16 level leaves LEAF_HEIGHT above the slab's base (the ground or its bottom, the higher), in the slab.
    sun = sun_of(case)
    k = np.arange(16)
    positions = np.float32(np.stack([TILE * (0.125 + 0.25 * (k %% 4)), TILE * (0.125 + 0.25 * (k // 4)), np.full(16, LIFT + base + LEAF_HEIGHT)],
                                    axis=1))
    leaf = call("leaf", s, positions=positions, normals=np.float32([[0, 0, 1]] * 16), medium_ids=np.zeros(16, np.int32),
                instance_ids=np.ones(16, np.int32), active_medium_offsets=np.zeros(17, np.int32),
                active_medium_ids=np.zeros(0, np.int32), active_instance_ids=np.zeros(0, np.int32), n_bands=1,
                rays_per_sample=RAYS, max_depth=16, sun_irradiance=np.float32([1.0]),
                sky_diffuse_radiance=np.float32([0.0]), medium_reflectance=np.float32([[case[0]]]),
                medium_back_reflectance=np.float32([[case[0]]]), medium_transmittance=np.float32([[case[0]]]),
                instance_lw_radiance=np.zeros(0, np.float32), instance_emissivity=np.zeros(0, np.float32),
                sun_dir_x=sun[0], sun_dir_y=sun[1], sun_dir_z=sun[2])["payload"]
    return {"leaf top": spread(leaf[0][0]), "leaf bottom": spread(leaf[1][0])}

def lidar_row(s):
    # Nine pulses straight down from 5 tiles up, a 0.15 m bin: the waveform's sum.
    origins = np.float32([[TILE * (0.25 + 0.25 * (k %% 3)), TILE * (0.25 + 0.25 * (k // 3)), LIFT + 5 * TILE] for k in range(9)]).ravel()
    directions = np.float32([[0.0, 0.0, -1.0]] * 9).ravel()
    out = call("lidar", s, pulse_origins=origins, pulse_directions=directions, pulse_times=np.zeros(9), num_pulses=9,
               beam_samples_per_dim=3, max_range=20.0)
    return {"lidar ground echo": [float(np.asarray(out["waveform"], np.float64).sum()), 0.0]}

def rows_of(case, s):
    placement = case[3]
    if placement == "tilted":
        return forward_rows(scene(case, TILT), math.cos(math.radians(case[2])))
    bottom = PLACEMENTS[placement]
    place(s, case, bottom)
    out = forward_rows(s, math.cos(math.radians(case[2])))
    out.update(backward_rows(case, s))
    out.update(leaf_rows(case, s, max(bottom, 0.0)))
    if case[0] == 0.0:  # black leaves echo nothing but the ground
        out.update(lidar_row(s))
    return out

PLACEMENTS = %r
flat = scene(next(iter(CASES.values())))
print(json.dumps({name: rows_of(case, flat) for name, case in CASES.items()}))
print("ok")
"""

# The table runs at the sizes above and at a thousandth of them (a 2 mm tile, the leaves a thousand times as dense):
# every answer is the same. A fixed 0.5 mm by which a medium's boundary before a tile wall left through the wall (a
# quarter of the small tile) cost the Vulkan module's forward ground a fifth of its light there, and the Vulkan and
# OptiX leaf transports' lower faces a sixth.
# And 10 km up, where a float of height is a millimetre. There, before they were mended: a leaf sample's walks
# counted the leaves from a step of 2^-20 of its height off it, 1 cm (its upper face got 1 % more light than the
# leaves above it let through); the turbid walk restarted at each tile wall two floats, 2 mm, below the sun ray's line
# (a leaf's sun 60 degrees from the zenith crossed 0.4 % more leaves); the Vulkan module's walk toward the sun from a
# face in the leaves, which starts off it, left out the leaves within that step (its ground got 1 % more sun); and the
# CPU's, which starts on the face, looked up the leaves around a sample that rounding put a millimetre under the
# ground, outside the slab resting there (a ground face got up to 16 % more sun).
# And 10 cm of leaves ten times as dense 10 km up, where that step off a surface is a tenth of the slab: every walk
# leaving the ground into the leaves from the point off it counted them from there, on every module (the ground's sky
# 16 % too much, the image under the sky 36 %, under the sun 40 %); and a leaf sample 5 mm over the slab's base, within
# that step, took the base for a face it lay on and started its walks at the step's end (its lower face over the
# ground took half its light, its upper one in the slab floating over the ground 10 % too much).
# (scale, lift, thinning): the slab and its placements thinned by the last factor, its leaves denser by as much.
SCALES = {"2 m tile": (1.0, 0.0, 1.0), "2 mm tile": (1e-3, 0.0, 1.0), "2 m tile lifted 10 km": (1.0, 1e4, 1.0),
          "10 cm of leaves lifted 10 km": (1.0, 1e4, 0.1)}


def table(scale, lift, thin, inset=0.0, lad=LAD, photons=PHOTONS):
    return TABLE % ((TILE * scale, lad / (scale * thin), THICK * scale * thin, TILT * thin, lift, inset),
                    (photons, SPP, MB_SAMPLES, RAYS, LEAF_HEIGHT * scale * thin, CELLS, BRF_VIEWS, SKY_SPP),
                    {placement: z * scale * thin for placement, z in PLACEMENTS.items()})


def e3(x):
    """The exponential integral E3(x) = integral over mu in (0, 1] of exp(-x / mu) mu dmu (Simpson, 2000 steps)."""
    n = 2000
    total = 0.0
    for k in range(n + 1):
        mu = max(k / n, 1e-12)
        weight = 1 if k in (0, n) else (4 if k % 2 else 2)
        total += weight * math.exp(-x / mu) * mu
    return total / (3 * n)


def height_above_ground(placement):
    return THICK - max(0.0, -PLACEMENTS[placement])


def black_leaves(rho, zenith, placement, lad=LAD):
    """{row: expected value} of black leaves of leaf area density `lad` over a flat ground of reflectance rho."""
    lai = lad * height_above_ground(placement)
    mu = math.cos(math.radians(zenith))
    ts, td = math.exp(-G * lai / mu), 2 * e3(G * lai)
    brf = {f"brf {v:g}": rho * ts * math.exp(-G * lai / math.cos(math.radians(v))) for v in BRF_VIEWS}
    leaf_top = mu * math.exp(-G * lad * (height_above_ground(placement) - LEAF_HEIGHT) / mu)
    return {"forward leaves": 1 - ts + rho * ts * (1 - td), "forward ground": (1 - rho) * ts,
            **brf, **{f"forward {name}": value for name, value in brf.items()}, "image": brf["brf 0"],
            "multiband ground": (1 - rho) * ts, "multiband sky ground": (1 - rho) * td,
            "sky image": rho * td * math.exp(-G * lai), "leaf top": leaf_top,
            "leaf bottom": rho * mu * ts * 2 * e3(G * lad * LEAF_HEIGHT)}


def tilted_ground_leaves(zenith, thin):
    """The share of the light entering the slab that black leaves absorb over the tilted ground, the sun from -x:
    each photon's way from the slab's top down to where it meets the ground (the ground rises along x, the way the
    photons go, and drops at the wall), inside the slab only while above its bottom at 0. Heights in the slab's
    units: a slab thinned by `thin` has its photons go that much less far along x per unit."""
    theta = math.radians(zenith)
    tan = math.tan(theta) * thin
    n, absorbed = 4000, 0.0
    for k in range(n):
        x, z = (k + 0.5) / n * TILE, THICK  # where the photon enters the top, in its tile
        while True:
            # Down the line z = ground(x') = TILT (x' - TILE / 2) within this tile, x' = x + (z - z') tan.
            meet_z = (TILT * (x + z * tan - TILE / 2)) / (1 + TILT * tan)
            if x + (z - meet_z) * tan <= TILE:
                break
            z -= (TILE - x) / tan  # on to the next tile
            x = 0.0
        absorbed += 1 - math.exp(-G * LAD * (THICK - max(meet_z, 0.0)) / math.cos(theta))
    return absorbed / n


@pytest.fixture(scope="module", params=[(module, size) for module in SIMULATION_PRELUDES for size in SCALES],
                ids=lambda param: f"{param[0]}, {param[1]}")
def module_rows(request):
    module, size = request.param
    code = (SIMULATION_PRELUDES[module] + PROCESS_PRELUDES[module] + MODULE_EXTRAS[module] + "CASES = " +
            repr(CASES) + "\n" + table(*SCALES[size]))
    return f"{module}, {size}", size, table_rows(module, code, timeout=900)


def photon_error(value):
    return math.sqrt(max(value, 0.0) / PHOTONS)


def check(module, size, name, got, want, errors, slack=None):
    slack = SIZE_SLACK.get(size, SLACK) if slack is None else slack
    wrong = {row: (got[row][0], expected, errors[row]) for row, expected in want.items()
             if not abs(got[row][0] - expected) <= BOUND * errors[row] + slack * abs(expected)}
    assert not wrong, (module, name, wrong)


@pytest.mark.parametrize("name", [n for n, c in CASES.items() if c[0] == 0.0])
def test_black_leaves_over_the_ground_hold_to_beer(module_rows, name):
    module, size, rows = module_rows
    leaf, rho, zenith, placement = CASES[name]
    got = rows[name]
    if placement == "tilted":
        leaves = tilted_ground_leaves(zenith, SCALES[size][2])
        # Black leaves over a black ground reflect nothing.
        want = {"forward leaves": leaves, "forward ground": 1 - leaves,
                **{row: 0.0 for row in got if row.startswith("forward brf")}}
        assert set(want) == set(got)
    else:
        want = {row: value for row, value in black_leaves(rho, zenith, placement).items() if row in got}
        assert set(want) | {"lidar ground echo"} == set(got)
    errors = {row: got[row][1] if got[row][1] is not None else photon_error(want[row]) for row in want}
    check(module, size, name, got, want, errors)
    # The ground's echo through the leaves, as from under the slab 0.5 m up (the ground's range and the leaf area
    # above it alike) times the ratio of their two-way transmittances.
    if "black ground" in name and placement in PLACEMENTS and placement != "0.5 m up":
        reference = rows[name.replace(placement, "0.5 m up")]
        ratio = math.exp(-2 * G * LAD * (height_above_ground(placement) - THICK))
        assert got["lidar ground echo"][0] == pytest.approx(reference["lidar ground echo"][0] * ratio, rel=1e-4), module


@pytest.mark.parametrize("placement", ["on the ground", "10 um below the ground"])
def test_translucent_leaves_answer_as_the_slab_floating_over_the_ground(module_rows, placement):
    module, size, rows = module_rows
    name = f"translucent leaves, grey ground, sun 0, {placement}"
    got, reference = rows[name], rows["translucent leaves, grey ground, sun 0, 0.5 m up"]
    assert set(got) == set(reference)
    wrong, slack = {}, SIZE_SLACK.get(size, SLACK)
    for row, (value, error) in got.items():
        ref_value, ref_error = reference[row]
        if error is None:
            error, ref_error = photon_error(value), photon_error(ref_value)
        if not abs(value - ref_value) <= BOUND * math.hypot(error, ref_error) + slack * abs(ref_value):
            wrong[row] = (value, ref_value)
    assert not wrong, (module, name, wrong)


# The slab set in from the tile's walls by a fiftieth of the tile (4 cm of the 2 m tile) has no closed form, but the
# same answer at any size: at 2**-10 of the 2 m tile every length and every density is the 2 m tile's scaled by a
# power of two, which a float holds exactly, and each row's paths are the same. A walk through the leaves that took a
# fixed tenth of a millimetre for where a boundary lies on a point (the look-back past a crossing, the start of the
# look-up of the media around a point) met the slab's sides at the small tile as if they lay on its walls, and a walk
# leaving the ground beside the slab took its inside for its outside: the sky image 5 % too dim there, the ground's
# sun 5 % too bright, on every module. The LiDAR row's range bins do not scale with the tile.
INSET, INSET_SCALE = 0.02, 2.0 ** -10
INSET_CASES = {name: CASES[name] for name in ("black leaves, grey ground, sun 60, on the ground",
                                              "translucent leaves, grey ground, sun 0, 0.5 m up")}
# A row's share of its own error by which the two sizes may differ: the Vulkan device rounds a few paths otherwise.
INSET_BOUND = 0.25


@pytest.fixture(scope="module", params=list(SIMULATION_PRELUDES))
def inset_rows(request):
    module = request.param
    prelude = SIMULATION_PRELUDES[module] + PROCESS_PRELUDES[module] + MODULE_EXTRAS[module]
    return module, [table_rows(module, prelude + "CASES = " + repr(INSET_CASES) + "\n" +
                               table(scale, 0.0, 1.0, INSET), timeout=900) for scale in (1.0, INSET_SCALE)]


@pytest.mark.parametrize("name", list(INSET_CASES))
def test_a_slab_set_in_from_the_walls_answers_alike_at_any_size(inset_rows, name):
    module, (large, small) = inset_rows
    wrong = {}
    for row, (value, error) in large[name].items():
        if row == "lidar ground echo":
            continue
        error = error if error is not None else photon_error(value)
        if not abs(small[name][row][0] - value) <= INSET_BOUND * error + 1e-6 * abs(value):
            wrong[row] = (value, small[name][row][0], error)
    assert not wrong, (module, name, wrong)


# A sun 89 degrees from the zenith over sparse black leaves resting on the grey ground, 100 m and 10 km up: there a
# look-back of 16 floats of the height along the sun's rays climbs less than a float. Before it was mended, a photon
# leaving the slab through its bottom restarted on the ground's plane, which a tracer does not see from there, and
# fell through the ground (the forward ground took half its light 100 m up, a third 10 km up), on every module; and 10
# km up each tile wall put a walk two floats lower (at 86 degrees, 1 % more leaves on the ground's and a leaf's way to
# the sun).
# The leaf's lower face gets 0.1 % more than its closed form under that sun at any height: 2e-3. 10 km up, a walk
# leaving a surface within 7 degrees of the horizon counts the leaves within its step off the surface over at most 8
# times the step's height, not over the step's whole length along the ray: each row there holds to 2 %.
GRAZING_CASE = {"black leaves, grey ground, sun 89, on the ground": (0.0, GREY, 89.0, "on the ground")}
GRAZING_LAD, GRAZING_PHOTONS = 0.02, 64000
GRAZING_LIFTS = (100.0, 1e4)
GRAZING_SLACK = {100.0: 2e-3, 1e4: 2e-2}


@pytest.fixture(scope="module", params=list(SIMULATION_PRELUDES))
def grazing_rows(request):
    module = request.param
    prelude = SIMULATION_PRELUDES[module] + PROCESS_PRELUDES[module] + MODULE_EXTRAS[module]
    return module, {lift: table_rows(module, prelude + "CASES = " + repr(GRAZING_CASE) + "\n" +
                                     table(1.0, lift, 1.0, lad=GRAZING_LAD, photons=GRAZING_PHOTONS), timeout=900)
                    for lift in GRAZING_LIFTS}


@pytest.mark.parametrize("lift", GRAZING_LIFTS)
def test_a_grazing_sun_through_leaves_on_a_ground_far_up_holds_to_beer(grazing_rows, lift):
    module, rows = grazing_rows
    (name, (leaf, rho, zenith, placement)), = GRAZING_CASE.items()
    got = rows[lift][name]
    want = {row: value for row, value in black_leaves(rho, zenith, placement, GRAZING_LAD).items() if row in got}
    errors = {row: got[row][1] if got[row][1] is not None else math.sqrt(max(want[row], 0.0) / GRAZING_PHOTONS)
              for row in want}
    check(module, f"lifted {lift:g} m", name, got, want, errors, GRAZING_SLACK.get(lift, SLACK))
