"""Two large parallel layers against the closed forms of the adding method, in every pass that reports light for
them, on every module: a roof of reflectance R and transmittance T ("surface.diffuse_transmitter", R on both faces)
0.5 m above a Lambertian ground of reflectance g, both filling a periodic 4 m tile, under a sun irradiance E (normal
to the beam) at zenith angle theta and a uniform sky of radiance L. With F0 = E cos(theta) + pi L on the roof:

    irradiance on the ground      E_g = T F0 / (1 - g R)
    upward irradiance below       U = g E_g
    reflectance above the roof    rho = R + T^2 g / (1 - g R)

Each row holds a pass to these, or to what the pass's own definition makes of them (computed here from the scene,
not from the pass), within 4 standard errors of its Monte Carlo estimate:

- the backward image and BRF above the roof: the reflectance factor rho (the BRF's error from the image's, in the
  BRF's units: it renders the same paths through as many pixels and samples, see below);
- the forward tallies (absorption of the roof and of the terrain, albedo, and the forward BRF where a module has
  it): (1 - R - T) (F0 + U), (1 - g) E_g and rho, times the tile's area;
- the flux maps of one cell over the tile: `downwelling` counts every arrival at a surface, F0 + E_g + U (the roof's
  top, the ground, the roof's underside); `upwelling` leaves out the power that returns to the cell it left, which
  with one cell is all but what escapes: rho F0;
- the multiband energy balance: each face absorbs (1 - its reflectance - its transmittance) of what reaches it, the
  roof's top F0 and its underside U, the ground E_g; the ground's bottom face sees the sky from below, and its
  sunlit fraction is 0 under any roof;
- the single-band energy balance (sun alone, no albedos): the sun on the face that faces it, nothing through a
  surface, the tiling ignored, so that the ground is lit only where the sun passes the roof's edge;
- the leaf transport at samples between the layers, outside any medium (each face absorbs all that reaches it; the
  scene of the process below, whose slab they lie above):
  E_g on the upper face and U on the lower one; where a module answers max_depth 0, the direct sun alone, which
  any surface in the way shadows;
- the turbid radiation process of a transparent slab of leaves between the layers (absorptance a on each face): a
  shaded leaf's two faces together absorb a (E_g + U) whatever its normal, and no sample is sunlit.

Errors: a photon of power p adds at most p to what escapes (its weight never exceeds 1 at these albedos), about as
much to what is absorbed, and at most p / (1 - the largest albedo) to the arrivals below the roof (the flux maps run
without Russian roulette) and to a forward BRF's next-event estimates: a photon tally's variance is at most that
times its mean. The image gives its own standard error; the energy balances, the leaf transport and the process give
one estimate per primitive or sample, each on its own random stream, whose spread gives theirs. Run again over 40
to 100 other sets of random streams, these errors measure each estimator's spread (0.84 to 1.07 of it) but two,
which are scaled: the CPU module's BRF, whose paths meet Russian roulette from their third event where the image's
do from their fifth, spreads 3.6 times as wide as the image's error (taken as 4; Vulkan renders its BRF as its
image), and the multiband balance's estimates of neighbouring primitives correlate, so that their spread understates
its mean's by up to 1.6 (taken as 2). A row then holds within 4 errors, which a sound change of random streams keeps.

A walk or photon that crosses a tile wall goes on from the wall and meets a layer it crosses there: no ground
sample sees the sun past the roof, no photon slips past a layer.

The GPU modules' leaf transport draws the CPU module's rays by its rules: the OptiX twin's equals the CPU's, and
Vulkan's too, to float rounding, but for a rare ray whose direction the device's sine and cosine (a few last bits
off the CPU's) tip onto another path, a grazing one across the tiles: about one ray in 130,000 of the oblique case,
so one sample may differ.

Where the light lies, too: the roof cut to part of the tile, in three bands of their own optics and light, under a
sun from +x and +y, so that its flux maps and forward grid (4 x 4 cells, two layers) vary along both axes and by band.
Without Russian roulette every module follows the CPU's photons, so each module's maps equal the CPU's cell by cell
within float rounding; the CPU's own tell every flip, transposition and shift of their cells, bands and layers apart
by far more. Each module runs the table in a child process."""

import math

import numpy as np
import pytest
from module_processes import PROCESS_PRELUDES
from module_tables import SIMULATION_PRELUDES, table_rows

# R, T, g, sun zenith (degrees, the sun in the +x half of the x-z plane), E, L.
CASES = {
    "translucent roof, reflecting ground, oblique sun and sky": (0.2, 0.5, 0.3, 50.0, 1.0, 0.05),
    "opaque roof": (0.3, 0.0, 0.3, 0.0, 1.0, 0.0),
    "black translucent roof over a black ground, zenith sun": (0.0, 0.5, 0.0, 0.0, 1.0, 0.0),
}
TILE, HEIGHT, CELLS = 4.0, 0.5, 4  # the tile's side, the roof's height, quads per side of each layer
SLAB = (0.1, 0.4)  # the transparent slab of the turbid process, between the layers
LEAF_R, LEAF_T = 0.1, 0.1  # the slab's leaves, on both faces
PHOTONS, SPP, SAMPLES, RAYS, MB_SAMPLES = 20000, 16, 16, 64, 64  # MB_SAMPLES: per primitive of the multiband balance
BOUND = 4.0  # standard errors

# Per module, after its processes (module_processes): FORWARD_BRF, whether its forward run takes BRF directions; CPU,
# the CPU module where it is another.
MODULE_EXTRAS = {
    "embree": """
FORWARD_BRF = True
CPU = None
""",
    "vulkan": """
FORWARD_BRF = False
import _trace_embree as CPU
""",
    "optix twin": """
FORWARD_BRF = True
import _trace_embree as CPU
""",
}

TABLE = """
import json, math
import numpy as np
from host_compiler import set_field_program_requirements
from turbid_domain_fixtures import config
from turbid_meshes import component, cube, domain

TILE, HEIGHT, CELLS, SLAB, LEAF_R, LEAF_T = %r
PHOTONS, SPP, SAMPLES, RAYS, MB_SAMPLES = %r

def layer(z, cover=lambda i, j: True):
    # The quads of a CELLS x CELLS grid over the tile at height z that `cover` keeps (by column i and row j), facing
    # up.
    xs = np.linspace(0.0, TILE, CELLS + 1)
    v = np.float32([[x, y, z] for y in xs for x in xs])
    quads = [(j * (CELLS + 1) + i, j * (CELLS + 1) + i + 1, (j + 1) * (CELLS + 1) + i + 1, (j + 1) * (CELLS + 1) + i)
             for j in range(CELLS) for i in range(CELLS) if cover(i, j)]
    return v, np.float32([[0, 0, 1]] * len(v)), np.int32([t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))])

def sun_of(case):
    theta = math.radians(case[3])
    return [math.sin(theta), 0.0, math.cos(theta)]

def two_layers(case, lib=None, slab=False):
    # The ground (instance 0, primitives 0 to 31) and the roof (instance 1, primitives 32 to 63); with `slab` a box of
    # leaves of no leaf area between them (instance 2), whose leaves absorb 1 - LEAF_R - LEAF_T.
    R, T, g, zenith, sun, sky = case
    s = lib.EmbreeSceneManager() if lib is not None else new_scene()
    s.set_num_bands(1)
    s.upload_spectral_params([g, R, R, T, sun, sky, LEAF_R, LEAF_R, LEAF_T])
    s.set_thermal_mode(False, [550.0])
    ground = s.add_material(14, 0, [], 0, "surface.lambertian")
    roof = s.add_material(14, 1, [], 0, "surface.diffuse_transmitter")
    s.add_instance(s.add_mesh(*layer(0.0), ground), 0, 0, 0)
    s.add_instance(s.add_mesh(*layer(HEIGHT), roof), 0, 0, 0)
    if slab:
        leaves = s.add_material(14, 6, [], 0, "surface.diffuse_transmitter")
        s.set_optical_turbid_media([0.0], [0], [1], [0.0], [-1, -1, 0])
        v, t = cube()
        lo, hi = np.float32([0, 0, SLAB[0]]), np.float32([TILE, TILE, SLAB[1]])
        box = s.add_mesh(lo + v * (hi - lo), np.zeros((0, 3), np.float32), t.astype(np.int32), leaves)
        s.add_instance(box, 0, 0, 0)
    s.set_emitter(0, sun_of(case), 4)
    if sky > 0:
        s.set_sky(5)
    s.set_repetitive(1000, TILE, TILE)
    s.set_sensor(0, 32, 32, TILE, TILE, np.float32([1, 0, 0, TILE / 2, 0, 1, 0, TILE / 2, 0, 0, 1, 10, 0, 0, 0, 1]))
    s.set_measurement_plane(HEIGHT + 0.5)
    set_field_program_requirements(s, turbid=slab)
    s.build()
    return s

def spread(values):
    values = np.asarray(values, np.float64).ravel()
    return [float(values.mean()), float(values.std(ddof=1) / math.sqrt(values.size))]

def sun_arguments(case):
    x, y, z = sun_of(case)
    return dict(sun_dir_x=x, sun_dir_y=y, sun_dir_z=z)

def leaf_samples(case, **changes):
    # SAMPLES upper faces facing up at 0.45 m, over the tile, in no medium.
    k = np.arange(SAMPLES)
    positions = np.float32(np.stack([0.25 + (k %% 4), 0.25 + (k // 4), np.full(SAMPLES, 0.45)], axis=1))
    return dict(dict(positions=positions, normals=np.float32([[0, 0, 1]] * SAMPLES),
                     medium_ids=np.full(SAMPLES, -1, np.int32), instance_ids=np.full(SAMPLES, -1, np.int32),
                     active_medium_offsets=np.zeros(SAMPLES + 1, np.int32), active_medium_ids=np.zeros(0, np.int32),
                     active_instance_ids=np.zeros(0, np.int32), n_bands=1, rays_per_sample=RAYS, max_depth=16,
                     sun_irradiance=np.float32([case[4]]), sky_diffuse_radiance=np.float32([case[5]]),
                     medium_reflectance=np.float32([[0.0]]), medium_back_reflectance=np.float32([[0.0]]),
                     medium_transmittance=np.float32([[0.0]]), instance_lw_radiance=np.zeros(0, np.float32),
                     instance_emissivity=np.zeros(0, np.float32), **sun_arguments(case)), **changes)

def turbid_radiation(case, s):
    # A domain of 64 samples over the slab; each one's shaded leaf, both faces, and its sunlit probability.
    box = cube()
    lo, hi = [0.0, 0.0, SLAB[0]], [TILE, TILE, SLAB[1]]
    mesh = (np.float32(lo) + box[0] * (np.float32(hi) - np.float32(lo)), box[1])
    description = domain(mesh, component(1, bounds_min=lo, bounds_max=hi))
    [handle] = process("_build_turbid_domains", s, [{"request": description, "config": config(budget=64, seed=1)}])
    d = handle["domain_id"]
    request = {"contract_revision": 4, "workflow_revision": 1, "wavelengths": [550.0], "band_widths": [10.0],
               "direct_irradiance": [case[4]], "sky_radiance": [case[5]], "sun_direction": sun_of(case),
               "rays_per_sample": 8, "max_depth": 16, "seed": 1,
               "owners": [{"instance_id": 1, "model_id": 1, "medium_id": 101, "transport_medium_id": 0,
                           "transport_instance_id": 2, "reflectance": [LEAF_R], "back_reflectance": [LEAF_R],
                           "transmittance": [LEAF_T], "absorption_driver_fraction": [0.9]}]}
    token = process("_execute_turbid_radiation_field", s, d, request)["state_token"]
    ids = [int(i) for i in process("_debug_turbid_domain_samples", s, d)["sample_id"]]
    values = process("_aggregate_turbid_state", s, token, ["absorbed_sw_top", "absorbed_sw_bottom"], "samples", ids)
    values = values["samples"]
    shaded = np.asarray(values["absorbed_sw_top"]["shaded"], np.float64) + values["absorbed_sw_bottom"]["shaded"]
    return {"turbid radiation, shaded leaf": spread(shaded),
            "turbid radiation, sunlit probability": [float(np.max(values["p_sun"])), 0.0]}

def rows_of(case):
    # {row: [value, its standard error from the run, or None where the test bounds it]}.
    R, T, g, zenith, sun, sky = case
    out = {}
    s = two_layers(case)
    image = call("image", s, spp=SPP, max_depth=16, outputs=["radiance", "standard_error"])
    radiance, error = image["payload"][..., 0].astype(np.float64), image["standard_error"][..., 0].astype(np.float64)
    out["image"] = [float(radiance.mean()), float(math.sqrt((error ** 2).sum()) / radiance.size)]
    views = np.float32([0, 0, 1, math.sqrt(0.5), 0, math.sqrt(0.5)])
    if brf is not None:  # as many pixels (32 x 32) and samples as the image
        for k, value in enumerate(brf(s, views, 2 * 1024 * SPP)[:, 0]):
            # The BRF is a radiance times the tile's area and the view's cosine: so is its error.
            out[f"brf {k}"] = [float(value), out["image"][1] * TILE * TILE * float(views[3 * k + 2])]
    sun_share = sun * math.cos(math.radians(zenith))
    prob_sun = sun_share / (sun_share + math.pi * sky)
    forward = dict(nx=1, ny=1, layer_heights=np.float32([-1, HEIGHT / 2, HEIGHT + 1]), num_photons=PHOTONS,
                   num_bands=1, prob_sun=prob_sun, max_depth=16, terrain_instance_id=0)
    if FORWARD_BRF:
        forward.update(brf_directions=views, num_brf_dirs=2)
    f = call("forward", s, **forward)
    out["forward ground layer"] = [float(f["grid"][0].sum()), None]
    out["forward roof"] = [float(f["grid"][1].sum()), None]
    out["forward terrain"] = [float(f["terrain"][0]), None]
    if FORWARD_BRF:
        out["forward albedo"] = [float(f["albedo"][0]), None]
        for k, value in enumerate(f["brf"][:, 0]):
            out[f"forward brf {k}"] = [float(value), None]
    flux = call("flux", s, nx=1, ny=1, num_photons=PHOTONS, num_bands=1, prob_sun=prob_sun, max_depth=16, rr_depth=16)
    out["flux downwelling"] = [float(flux["downwelling"].sum()), None]
    out["flux upwelling"] = [float(flux["upwelling"].sum()), None]
    mb = call("multiband", s, n_bands=1, n_samples=MB_SAMPLES, max_depth=16, sun_irradiance=np.float32([sun]),
              sky_diffuse_radiance=np.float32([sky]), two_sided=True, **sun_arguments(case))["payload"]
    balance = call("balance", s, band_type=0, n_samples=16, sun_irradiance=sun, sky_diffuse_radiance=0.0,
                   sky_lw_radiance=0.0, two_sided=True, **sun_arguments(case))
    for layer, part in (("ground", slice(0, 32)), ("roof", slice(32, 64))):
        for k, face in enumerate(("top", "bottom")):
            out[f"multiband {layer} {face}"] = spread(mb[k][0, part])
            out[f"balance {layer} {face}"] = spread(balance[k][part])
    out["multiband ground sunlit fraction"] = [float(mb[4][:32].max()), 0.0]
    t = two_layers(case, slab=True)
    leaf = call("leaf", t, **leaf_samples(case))["payload"]
    out["leaf top"], out["leaf bottom"] = spread(leaf[0][0]), spread(leaf[1][0])
    if CPU is not None:  # the CPU module's transport of the same scene: the same rays
        cpu = CPU.run_turbid_leaf_rrt_cpu(two_layers(case, CPU, slab=True), **leaf_samples(case))["payload"]
        # The samples where an output parts from the CPU's by more than float rounding.
        off = np.zeros(SAMPLES, bool)
        for a, b in zip(leaf, cpu):
            b = np.float64(b)
            off |= (np.abs(np.float64(a) - b) > 1e-6 + 1e-5 * np.abs(b)).reshape(-1, SAMPLES).any(axis=0)
        out["leaf: samples off the CPU's"] = [int(off.sum()), 0.0]
    try:
        out["leaf top at depth 0"] = [float(call("leaf", t, **leaf_samples(case, max_depth=0))["payload"][0].max()),
                                      0.0]
    except (ValueError, RuntimeError) as e:
        out["leaf top at depth 0"] = [type(e).__name__, None]
    out.update(turbid_radiation(case, t))
    return out

def patches(lib=None):
    # The ground under a roof over part of the tile, in three bands of their own optics and light: the roof covers
    # the cells of column i and row j where i + 2 j < 4, a sun from +x and +y casts its shadow across both axes.
    s = lib.EmbreeSceneManager() if lib is not None else new_scene()
    s.set_num_bands(3)
    s.upload_spectral_params([0.1, 0.4, 0.7] + [0.3, 0.2, 0.1] * 2 + [0.1, 0.4, 0.6] + [1.0, 0.8, 0.6] + [0.05] * 3)
    s.set_thermal_mode(False, [500.0, 600.0, 700.0])
    ground = s.add_material(14, 0, [], 0, "surface.lambertian")
    roof = s.add_material(14, 3, [], 0, "surface.diffuse_transmitter")
    s.add_instance(s.add_mesh(*layer(0.0), ground), 0, 0, 0)
    s.add_instance(s.add_mesh(*layer(HEIGHT, lambda i, j: i + 2 * j < 4), roof), 0, 0, 0)
    s.set_emitter(0, [0.4, 0.3, math.sqrt(0.75)], 12)
    s.set_sky(15)
    s.set_repetitive(1000, TILE, TILE)
    s.set_sensor(0, 32, 32, TILE, TILE, np.float32([1, 0, 0, TILE / 2, 0, 1, 0, TILE / 2, 0, 0, 1, 10, 0, 0, 0, 1]))
    set_field_program_requirements(s)
    s.build()
    return s

def patch_maps(flux, forward):
    # The flux maps and the forward grid of the scene of patches, cell by cell, in every band. Without Russian
    # roulette every module follows the CPU's photons: the flux's would begin where its paths end (rr_depth =
    # max_depth), and the forward paths end (depth 4) before the CPU's forward roulette would begin (depth 5).
    arguments = dict(nx=CELLS, ny=CELLS, num_photons=PHOTONS, num_bands=3, prob_sun=0.7)
    f = flux(**arguments, max_depth=16, rr_depth=16)
    g = forward(**arguments, layer_heights=np.float32([-1, HEIGHT / 2, HEIGHT + 1]), max_depth=4)
    return {"flux downwelling": f["downwelling"].tolist(), "flux upwelling": f["upwelling"].tolist(),
            "forward grid": g["grid"].tolist()}

def patch_rows():
    s = patches()
    maps = patch_maps(lambda **a: call("flux", s, **a), lambda **a: call("forward", s, **a))
    if CPU is None:
        return [maps, None]
    c = patches(CPU)
    return [maps, patch_maps(lambda **a: CPU.simulate_flux_cpu(c, **a), lambda **a: CPU.simulate_forward_cpu(c, **a))]

print(json.dumps({**{name: rows_of(case) for name, case in CASES.items()}, "patches": patch_rows()}))
print("ok")
""" % ((TILE, HEIGHT, CELLS, SLAB, LEAF_R, LEAF_T), (PHOTONS, SPP, SAMPLES, RAYS, MB_SAMPLES))


def closed_forms(R, T, g, zenith, sun, sky):
    """The adding method's irradiance on the roof and on the ground, the upward irradiance below the roof and the
    reflectance above it."""
    f0 = sun * math.cos(math.radians(zenith)) + math.pi * sky
    ground = T * f0 / (1 - g * R)
    return f0, ground, g * ground, R + T * T * g / (1 - g * R)


def expected_rows(case, module):
    """{row: (value, standard error or None for the run's own, allowance, how much the run's own understates its
    spread)}. A photon tally's error is bounded; the others hold to float rounding."""
    R, T, g, zenith, sun, sky = case
    f0, e_g, up, rho = closed_forms(*case)
    area, cos_sun = TILE * TILE, math.cos(math.radians(zenith))
    below = 1 / (1 - max(R + T, g))  # at most what one photon adds, in its power, to the arrivals below the roof
    photon = f0 * area / PHOTONS

    def photons(value, most=1.0):
        return value, math.sqrt(max(value, 0.0) * most * photon), 1e-5 * value, 1.0

    def exact(value, allowance=1e-5 * f0):
        return value, 0.0, allowance, 1.0

    def run(value, understated=1.0):
        return value, None, 1e-5 * f0, understated

    views = (1.0, math.sqrt(0.5))
    # The single-band balance ignores the tiling: the ground is sunlit beyond the roof's edge, over HEIGHT tan(theta)
    # of the tile's side; its 32 triangles take 16 samples each.
    lit = HEIGHT * math.tan(math.radians(zenith)) / TILE
    rows = {
        "image": run(rho * f0 / math.pi),
        # The CPU module's BRF meets Russian roulette earlier than its image (see above).
        **{f"brf {k}": (rho * f0 / math.pi * area * c, None, 2e-4 * rho * f0 * area, 4.0 if module == "embree" else 1.0)
           for k, c in enumerate(views)},
        "forward ground layer": exact(0.0),
        "forward roof": photons((1 - R - T) * (f0 + up) * area),
        "forward terrain": photons((1 - g) * e_g * area),
        "forward albedo": photons(rho * f0 * area),
        **{f"forward brf {k}": photons(rho * f0 / math.pi * area * c, c / math.pi * below)
           for k, c in enumerate(views)},
        "flux downwelling": (area * (f0 + e_g + up), math.sqrt(area * (e_g + up) * below * photon),
                             1e-5 * area * f0, 1.0),
        "flux upwelling": photons(rho * f0 * area),
        **{f"multiband {face}": run(value, understated=2.0) for face, value in (
            ("ground top", (1 - g) * e_g), ("ground bottom", (1 - g) * math.pi * sky), ("roof top", (1 - R - T) * f0),
            ("roof bottom", (1 - R - T) * up))},
        "multiband ground sunlit fraction": exact(0.0),
        "balance ground top": (sun * cos_sun * lit, sun * cos_sun * math.sqrt(lit * (1 - lit) / (32 * 16)), 1e-5 * f0,
                               1.0),
        "balance ground bottom": exact(0.0),
        "balance roof top": exact(sun * cos_sun),
        "balance roof bottom": exact(0.0),
        "leaf top": run(e_g),
        "leaf bottom": run(up),
        "leaf top at depth 0": exact(0.0),
        "turbid radiation, shaded leaf": run((1 - LEAF_R - LEAF_T) * (e_g + up)),
        "turbid radiation, sunlit probability": exact(0.0),
    }
    if module != "embree":  # the twin runs the CPU's own code; Vulkan may part on one rare ray (see above)
        rows["leaf: samples off the CPU's"] = exact(0, allowance=1 if module == "vulkan" else 0)
    return rows


@pytest.fixture(scope="module", params=list(SIMULATION_PRELUDES))
def module_rows(request):
    module = request.param
    code = (SIMULATION_PRELUDES[module] + PROCESS_PRELUDES[module] + MODULE_EXTRAS[module] + "CASES = " +
            repr(CASES) + "\n" + TABLE)
    return module, table_rows(module, code, timeout=600)


@pytest.mark.parametrize("case", list(CASES))
def test_two_layers_hold_to_their_closed_forms(module_rows, case):
    module, rows = module_rows
    got, want = rows[case], expected_rows(CASES[case], module)
    # The rows of passes a module lacks (the backward BRF on OptiX, the forward BRF and albedo on Vulkan); a GPU
    # module refuses max_depth 0 of the leaf transport.
    missing = {"vulkan": {"forward albedo", "forward brf 0", "forward brf 1"}, "optix twin": {"brf 0", "brf 1"}}
    assert set(got) == set(want) - missing.get(module, set())
    if module != "embree":
        assert got.pop("leaf top at depth 0")[0] in ("ValueError", "RuntimeError")
    wrong = {}
    for name, (value, error) in got.items():
        expected, bound, allowance, understated = want[name]
        error = bound if bound is not None else understated * error
        if not abs(value - expected) <= BOUND * error + allowance:
            wrong[name] = (value, expected, error)
    assert not wrong, (module, case, wrong)


# The maps of the scene of patches: every module's equal the CPU's cell by cell, within float rounding (this part of
# the map's largest value). The CPU's own tell every flip, transposition and shift of their cells, bands and layers
# apart by far more: a module that puts a value in another place fails here.
ROUNDING = 1e-5


def moved(values):
    """{how: `values` moved so} of a map (layer, y, x, band) or (y, x, band): its rows and columns flipped, the
    two transposed, its bands shifted by one and its layers flipped."""
    y = values.ndim - 3
    moves = {"rows flipped": np.flip(values, y), "columns flipped": np.flip(values, y + 1),
             "transposed": np.swapaxes(values, y, y + 1), "bands shifted": np.roll(values, 1, -1)}
    if y:
        moves["layers flipped"] = np.flip(values, 0)
    return moves


def test_a_roof_over_part_of_the_tile_maps_the_light_cell_by_cell_as_on_the_cpu(module_rows):
    module, rows = module_rows
    maps, cpu = rows["patches"]
    for name, values in maps.items():
        values = np.asarray(values)
        bound = ROUNDING * np.abs(values).max()
        if cpu is None:
            for how, other in moved(values).items():
                assert np.abs(other - values).max() > 100 * bound, (name, how)
            continue
        reference = np.asarray(cpu[name])
        assert values.shape == reference.shape, (module, name)
        off = np.argwhere(np.abs(values - reference) > bound)
        count = len(off)
        assert count == 0, (f"{module} {name}: {count} cells off the CPU's, first {off[0].tolist()} "
                            f"({values[tuple(off[0])]:.7g} against {reference[tuple(off[0])]:.7g})")
