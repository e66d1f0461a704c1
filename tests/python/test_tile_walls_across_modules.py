"""A tile wall of a periodic scene is no surface: a walk that crosses it goes on from the point where it crossed,
and a surface lying on the wall is met from either side; on every module (the OptiX one on its twin), in the passes
that walk through the tiles, against closed forms:

- a black wall HEIGHT high lying on one border of a LX x LY tile (x = 0, x = LX, y = 0 or y = LY), over a ground of
  reflectance RHO, under a sun at 45 degrees from across that border: the wall shades a band HEIGHT wide beside the
  border it lies on, a share f = HEIGHT / (the tile's side across it) of the ground. The backward image reflects
  RHO (1 - f) of the light, the forward photons leave (1 - RHO)(1 - f) of it in the terrain, the four-component
  classes find sunlit soil over 1 - f of the pixels and the multiband balance's ground absorbs (1 - RHO)(1 - f) of
  the sun. A walk that restarted a step past the wall, or looked only from a minimum distance beyond it, missed the
  wall from one side: the wall at x = 0 cast no shadow in the image, the one at x = LX none in the photons;
- a roof of transmittance TRANSMITTANCE (no reflectance) filling a 1 cm tile over the same ground: the ground
  absorbs (1 - RHO) TRANSMITTANCE of the sun, exactly (every photon and every sample takes that one path), and
  nothing under an opaque roof. A photon that crossed a wall just above the roof stepped through it (0.6 % of the
  light under the opaque roof, 15 % more under the translucent one);
- a bare ground on a 1 cm tile seen at 45, 80 and 85 degrees from the zenith, on three azimuths, by the backward
  BRF (CPU and Vulkan): RHO within 1e-3 (the sun and the Lambertian ground leave each sample the same value; a
  grazing ray starting 100 km up its terrain-following line may still miss by its own rounding, 1 in 16,000 at 85
  degrees); a ray that stepped below the ground as it crossed a wall missed it (2 % low at 80 degrees).

Errors: the image, the photons, the four-component classes and the multiband samples each find the shaded band
with the probability f, independently per sample (the image's pixels and the four-component's sub-samples, the
photons, the multiband's samples): binomial errors, within 4 of them (the multiband's taken twice as wide, as its
samples on one primitive are stratified together). The exact rows hold to float rounding."""

import math

import pytest
from module_processes import PROCESS_PRELUDES
from module_tables import SIMULATION_PRELUDES, table_rows

LX, LY, HEIGHT, RHO = 1.0, 0.5, 0.25, 0.3
TILE, TRANSMITTANCE = 0.01, 0.05  # the roof's tile and transmittance
BORDERS = ("x = 0", "x = LX", "y = 0", "y = LY")
PIXELS, SPP, PHOTONS, FOUR_SAMPLES, MB_SAMPLES = (16, 8), 8, 4000, 4, 256
BRF_VIEWS = (45.0, 80.0, 85.0)  # degrees from the zenith
BOUND = 4.0  # standard errors

TABLE = """
import json, math
import numpy as np
from host_compiler import set_field_program_requirements

LX, LY, HEIGHT, RHO, TILE, TRANSMITTANCE = %r
PIXELS, SPP, PHOTONS, FOUR_SAMPLES, MB_SAMPLES, BRF_VIEWS = %r
UP = [[0, 0, 1]] * 4
SQUARE = [[0, 1, 2], [0, 2, 3]]

def scene(w, h, sun, surfaces, camera_height):
    # The ground (instance 0, reflectance RHO, 2 triangles) over a w x h tile and `surfaces` (vertices, normal,
    # table offset of a "surface.diffuse_transmitter": reflectance on both faces, then transmittance), lit by `sun`.
    s = new_scene()
    s.set_num_bands(1)
    s.upload_spectral_params([RHO, 0.0, 0.0, 0.0, 0.0, 0.0, TRANSMITTANCE, 1.0])
    s.set_thermal_mode(False, [550.0])
    ground = s.add_material(14, 0, [], 0, "surface.lambertian")
    s.add_instance(s.add_mesh(np.float32([[0, 0, 0], [w, 0, 0], [w, h, 0], [0, h, 0]]), np.float32(UP), SQUARE,
                              ground), 0, 0, 0)
    for vertices, normal, offset in surfaces:
        material = s.add_material(14, offset, [], 0, "surface.diffuse_transmitter")
        s.add_instance(s.add_mesh(np.float32(vertices), np.float32([normal] * 4), SQUARE, material), 0, 0, 0)
    s.set_emitter(0, sun, 7)
    s.set_repetitive(100000, w, h)
    s.set_measurement_plane(camera_height / 10)
    s.set_sensor(0, PIXELS[0], PIXELS[1], w, h,
                 np.float32([1, 0, 0, w / 2, 0, 1, 0, h / 2, 0, 0, 1, camera_height, 0, 0, 0, 1]))
    set_field_program_requirements(s)
    s.build()
    return s

def wall_scene(border):
    # The black wall (table offset 1: no reflectance, no transmittance) on `border`, the sun across it.
    a = math.sqrt(0.5)
    if border in ("x = 0", "x = LX"):
        x = 0.0 if border == "x = 0" else LX
        wall = [[x, 0, 0], [x, LY, 0], [x, LY, HEIGHT], [x, 0, HEIGHT]]
        return scene(LX, LY, [a, 0.0, a], [(wall, [1, 0, 0], 1)], 10.0), [a, 0.0, a]
    y = 0.0 if border == "y = 0" else LY
    wall = [[0, y, 0], [0, y, HEIGHT], [LX, y, HEIGHT], [LX, y, 0]]
    return scene(LX, LY, [0.0, a, a], [(wall, [0, 1, 0], 1)], 10.0), [0.0, a, a]

def sun_arguments(sun):
    return dict(sun_dir_x=sun[0], sun_dir_y=sun[1], sun_dir_z=sun[2])

def ground_absorbed(s, sun):
    # The multiband balance's mean absorbed by the ground's upper face, per unit of the sun's irradiance on it.
    mb = call("multiband", s, n_bands=1, n_samples=MB_SAMPLES, max_depth=1, sun_irradiance=np.float32([1.0]),
              sky_diffuse_radiance=np.float32([0.0]), two_sided=True, **sun_arguments(sun))["payload"]
    return float(np.asarray(mb[0], np.float64)[0, :2].mean()) / sun[2]

def wall_rows(border):
    s, sun = wall_scene(border)
    image = call("image", s, spp=SPP, max_depth=1)["payload"][..., 0]
    forward = call("forward", s, nx=1, ny=1, layer_heights=np.float32([-1, 1]), num_photons=PHOTONS, num_bands=1,
                   max_depth=1, terrain_instance_id=0)
    four = call("four", s, num_samples=FOUR_SAMPLES, terrain_instance_id=0)
    return {"image": float(np.asarray(image, np.float64).mean()) * math.pi / sun[2],
            "forward terrain": float(forward["terrain"][0]) / (sun[2] * LX * LY),
            "four-component sunlit soil": float(np.asarray(four["fractions"], np.float64)[..., 0].mean()),
            "multiband ground": ground_absorbed(s, sun)}

def roof_rows(transmittance_offset):
    # The roof at half the tile's side, facing up, over the 1 cm tile, the sun at 60 degrees.
    theta = math.radians(60.0)
    sun = [math.sin(theta), 0.0, math.cos(theta)]
    roof = [[0, 0, TILE / 2], [TILE, 0, TILE / 2], [TILE, TILE, TILE / 2], [0, TILE, TILE / 2]]
    s = scene(TILE, TILE, sun, [(roof, [0, 0, 1], transmittance_offset)], 10 * TILE)
    forward = call("forward", s, nx=1, ny=1, layer_heights=np.float32([-1, TILE]), num_photons=PHOTONS,
                   num_bands=1, max_depth=4, terrain_instance_id=0)
    return {"forward terrain": float(forward["terrain"][0]) / (sun[2] * TILE * TILE),
            "multiband ground": ground_absorbed(s, sun)}

def brf_rows():
    theta = math.radians(30.0)
    s = scene(TILE, TILE, [math.sin(theta), 0.0, math.cos(theta)], [], 10 * TILE)
    views = []
    for zenith in BRF_VIEWS:
        v = math.radians(zenith)
        views += [[math.sin(v), 0, math.cos(v)], [0, math.sin(v), math.cos(v)], [-math.sin(v), 0, math.cos(v)]]
    # The BRF is a radiant intensity of the tile: its reflectance factor is pi I / (E cos(sun) area cos(view)).
    values = brf(s, np.float32(views).ravel(), 1024)[:, 0]
    return [float(value) * math.pi / (math.cos(theta) * TILE * TILE * view[2]) for value, view in zip(values, views)]

rows = {border: wall_rows(border) for border in %r}
rows["translucent roof"] = roof_rows(4)  # reflectance 0, transmittance TRANSMITTANCE
rows["opaque roof"] = roof_rows(1)
if brf is not None:
    rows["brf"] = brf_rows()
print(json.dumps(rows))
print("ok")
""" % ((LX, LY, HEIGHT, RHO, TILE, TRANSMITTANCE), (PIXELS, SPP, PHOTONS, FOUR_SAMPLES, MB_SAMPLES, BRF_VIEWS),
       BORDERS)


@pytest.fixture(scope="module", params=list(SIMULATION_PRELUDES))
def module_rows(request):
    module = request.param
    code = SIMULATION_PRELUDES[module] + PROCESS_PRELUDES[module] + TABLE
    return module, table_rows(module, code, timeout=600)


def binomial(scale, p, n, widened=1.0):
    """(expected, allowed difference) of scale times a share p estimated from n independent samples."""
    return scale * p, BOUND * widened * scale * math.sqrt(p * (1 - p) / n)


@pytest.mark.parametrize("border", BORDERS)
def test_a_wall_on_a_tile_border_is_met_from_both_sides(module_rows, border):
    module, rows = module_rows
    lit = 1 - HEIGHT / (LX if border.startswith("x") else LY)
    want = {"image": binomial(RHO, lit, PIXELS[0] * PIXELS[1] * SPP),
            "forward terrain": binomial(1 - RHO, lit, PHOTONS),
            "four-component sunlit soil": binomial(1.0, lit, PIXELS[0] * PIXELS[1] * FOUR_SAMPLES),
            "multiband ground": binomial(1 - RHO, lit, 2 * MB_SAMPLES, widened=2.0)}
    got = rows[border]
    assert set(got) == set(want)
    wrong = {name: (value, want[name]) for name, value in got.items()
             if not abs(value - want[name][0]) <= want[name][1]}
    assert not wrong, (module, border, wrong)


@pytest.mark.parametrize("roof, absorbed", [("translucent roof", (1 - RHO) * TRANSMITTANCE), ("opaque roof", 0.0)])
def test_no_light_steps_through_a_roof_filling_a_small_tile(module_rows, roof, absorbed):
    module, rows = module_rows
    for name, value in rows[roof].items():
        assert value == pytest.approx(absorbed, rel=1e-5, abs=1e-7), (module, roof, name)


def test_a_grazing_brf_of_a_small_tile_meets_its_ground(module_rows):
    module, rows = module_rows
    if module == "optix twin":
        assert "brf" not in rows  # the OptiX module has no backward BRF
        return
    assert rows["brf"] == pytest.approx([RHO] * 3 * len(BRF_VIEWS), abs=1e-3)
