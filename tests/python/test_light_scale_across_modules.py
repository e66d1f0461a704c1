"""Every band's results follow its own light, and every source's its own, on every module.

The band table: the tests' 2 m ground (module_tables' scene), the same ground under a roof and under a turbid crown,
in five bands of different reflectances, lit by the sun and a uniform sky of the spectral table (or, for the passes
that take their light as arguments, by those arguments). One run lights band b with FACTORS[b] times the light of a
run at light 1, from 1e-12 to 1e12 at once: each band's elements must be its factor times their value at light 1,
within float rounding (relative 1e-5), in every pass that reports light (the image, the BRF, every forward and flux
tally, what the multiband balance and the leaf transport absorb); the turbid radiation process, which sums its
bands, gives each factor times its values when every band is lit by that factor; what is no light (the sunlit
fractions and probabilities, the partition flags) stays as it is. A band's path and numbers must not
depend on another band's light: the photon passes run without Russian roulette (the flux maps with rr_depth at
max_depth; the forward runs at a max_depth of 3, short of the roulette, which starts at depth 3 on the CPU and OptiX
modules and at rr_depth 5 on Vulkan) and with it, deep enough for it to play: each band ends and plays its roulette
against its own start, so the same photons go on in every band at every scale.

The source table: the same scenes in the photon passes, the sky at 1e-9 of its light at 1 beside the sun at 1: every
element must be the sun's own run plus 1e-9 times the sky's own run (the direct and diffuse splits each its source's
alone), so that a faint sky keeps its photons beside a bright sun.

Beside them: forward and flux photons and LiDAR pulses refuse a scene in thermal mode, whose materials hold
emissivities, not reflectances; light whose totals pass the float range, and a flux map that counts its light past it, are refused by
name, never returned as infinities or NaN; and closed forms at both ends of a scene's size: a Lambertian ground of
reflectance 0.3 under a zenith sun E, one cell, absorbs 0.7 E A (the forward grid, the ground not being the terrain)
and receives E A (the flux map's downwelling) exactly, photon by photon: 6.3e9 and 9e9 for 3 km under 1000, 7e-7
and 1e-6 for 1 mm under 1.

Each module runs its table in a child process."""

import pytest
from module_processes import PROCESS_PRELUDES
from module_tables import SCENE_RUNS, SIMULATION_PRELUDES, table_rows

FACTORS = (1e-12, 1e-9, 1.0, 1e6, 1e12)
SKY_FACTOR = 1e-9
SCENES = {"ground": {}, "roof over the ground": {"roof": True}, "turbid crown": {"turbid": True}}
PASSES = ("image", "brf", "forward", "flux", "multiband", "leaf", "turbid radiation")
PHOTON_PASSES = ("forward", "flux")
# The runs a scene in thermal mode is refused, each named in its message.
OPTICAL_ONLY = {"forward": "forward photons", "flux": "flux photons", "lidar": "LiDAR pulses"}
# The passes a module does not offer.
MISSING = {"optix twin": {"brf"}}
GROUNDS = {"3 km ground under 1000": (3000.0, 1000.0), "1 mm ground under 1": (1e-3, 1.0)}

TABLE = SCENE_RUNS + """
import math
from turbid_domain_fixtures import config
from turbid_meshes import component, cube, domain

FACTORS, SKY_FACTOR, SCENES, GROUNDS = %r, %r, %r, %r
BANDS = len(FACTORS)
# Five bands: the reflectances at 0 (ground and leaves), the sun at BANDS, the sky at 2 BANDS. The brightest band
# and the next are black, so that a photon's fainter bands go on without them.
REFLECTANCES, SUN, SKY = [0.3, 0.5, 0.2, 0.0, 0.0], 1000.0, 20.0
VIEWS = np.float32([0, 0, 1, math.sqrt(0.5), 0, math.sqrt(0.5)])
# Results of no light: the multiband balance's and the leaf transport's sunlit fractions and partition flags, the
# turbid samples' sunlit probability.
NO_LIGHT = ("multiband.payload.4", "multiband.payload.9", "leaf.payload.4", "turbid radiation.p_sun")

def lit(sun, sky):
    # The scene's bands, its table lit by sun[b] and sky[b] in band b.
    def settings(s):
        s.set_num_bands(BANDS)
        s.upload_spectral_params(REFLECTANCES + list(sun) + list(sky))
        s.set_thermal_mode(False, [550.0] * BANDS)
        s.set_emitter(0, [0.0, 0.0, 1.0], BANDS)
        s.set_sky(2 * BANDS)
    return settings

def relight(s, sun, sky):
    s.upload_spectral_params(REFLECTANCES + list(sun) + list(sky))

def arrays(result, name=""):
    # Every number of a result by its place in it (no execution record, no state token).
    if isinstance(result, dict):
        return {k: v for key, item in result.items() if key not in ("_execution", "state_token")
                for k, v in arrays(item, name + "." + str(key)).items()}
    if isinstance(result, (list, tuple)):
        return {k: v for i, item in enumerate(result) for k, v in arrays(item, name + "." + str(i)).items()}
    values = np.asarray(result)
    return {name: values.astype(np.float64)} if values.dtype.kind in "fiu" else {}

def crown_domain(s):
    # The crown's box as a turbid domain of 16 samples.
    lo, hi = [0.0, 0.0, 1.0], [2.0, 2.0, 2.0]
    box = cube()
    mesh = (np.float32(lo) + box[0] * (np.float32(hi) - np.float32(lo)), box[1])
    request = {"request": domain(mesh, component(1, bounds_min=lo, bounds_max=hi)), "config": config(budget=16, seed=1)}
    return process("_build_turbid_domains", s, [request])[0]["domain_id"]

def turbid_radiation(s, d, sun, sky):
    # What the samples' leaves absorb, sunlit and shaded, and their sunlit probability.
    request = {"contract_revision": 4, "workflow_revision": 1, "wavelengths": [500.0 + 20.0 * b for b in range(BANDS)],
               "band_widths": [10.0] * BANDS, "direct_irradiance": list(sun), "sky_radiance": list(sky),
               "sun_direction": [0.0, 0.0, 1.0], "rays_per_sample": 4, "max_depth": 4, "seed": 1,
               "owners": [{"instance_id": 1, "model_id": 1, "medium_id": 101, "transport_medium_id": 0,
                           "transport_instance_id": 1, "reflectance": [0.1] * BANDS,
                           "back_reflectance": [0.1] * BANDS, "transmittance": [0.1] * BANDS,
                           "absorption_driver_fraction": [0.9] * BANDS}]}
    token = process("_execute_turbid_radiation_field", s, d, request)["state_token"]
    ids = [int(i) for i in process("_debug_turbid_domain_samples", s, d)["sample_id"]]
    fields = ["absorbed_sw_top", "absorbed_sw_bottom"]
    samples = process("_aggregate_turbid_state", s, token, fields, "samples", ids)["samples"]
    return {key: value for key, value in samples.items() if key != "sample_id"}

def photon_runs(s):
    # Forward and flux photons, each without Russian roulette and with it playing.
    return {
        "forward": lambda: {f"max_depth {depth}": call(
            "forward", s, nx=2, ny=2, layer_heights=np.float32([-1, 0.5, 3]), num_photons=400, num_bands=BANDS,
            per_leaf=True, prob_sun=0.5, max_depth=depth, terrain_instance_id=0) for depth in (3, 12)},
        "flux": lambda: {f"rr_depth {rr}": call(
            "flux", s, nx=2, ny=2, num_photons=400, num_bands=BANDS, prob_sun=0.5, max_depth=16, rr_depth=rr,
            decompose=True) for rr in (16, 1)},
    }

def runs(s, turbid, domain_id, sun, sky):
    # Each pass, the scene lit by sun[b] and sky[b] in band b: pass -> () -> its result.
    relight(s, sun, sky)
    per_band = lambda values: np.float32(values)
    light = dict(sun_irradiance=per_band(sun), sky_diffuse_radiance=per_band(sky))
    out = {"image": lambda: call("image", s, spp=4, max_depth=4), **photon_runs(s),
           "multiband": lambda: call("multiband", s, **{**CALLS["multiband"], "n_bands": BANDS, **light})}
    if brf is not None:
        out["brf"] = lambda: brf(s, VIEWS, 64)
    if turbid:
        optics = {name: np.float32([[0.1] * BANDS]) for name in
                  ("medium_reflectance", "medium_back_reflectance", "medium_transmittance")}
        out["leaf"] = lambda: call("leaf", s, **{**LEAF, "n_bands": BANDS, **optics, **light})
        out["turbid radiation"] = lambda: turbid_radiation(s, domain_id, sun, sky)
    return out

def results(passes):
    return {(name, array): values for name, run in passes.items() for array, values in arrays(run(), name).items()}

def deviation(got, want):
    # The largest difference of an element from its expected value, relative to that value.
    if got.shape != want.shape or not np.isfinite(got).all():
        return math.inf
    error = np.abs(got - want)
    return float(np.max(np.where(error > 0, error / np.where(want != 0, np.abs(want), math.inf), 0), initial=0))

def band_factors(values, array):
    # FACTORS along the array's band axis, the one axis of BANDS elements (1 for the results of no light and for an
    # empty array); None for an array summed over the bands.
    if array in NO_LIGHT or values.size == 0:
        return 1.0
    axes = [k for k, n in enumerate(values.shape) if n == BANDS]
    if not axes:
        return None
    assert len(axes) == 1, (array, values.shape)
    shape = [1] * values.ndim
    shape[axes[0]] = BANDS
    return np.float64(FACTORS).reshape(shape)

def band_rows():
    # {pass: {scene: {array: [relative deviation, largest |value| at light 1]}}}, the bands lit by FACTORS; an
    # array summed over the bands (the turbid radiation process's) against runs with every band at one factor.
    rows = {}
    for scene_name, arguments in SCENES.items():
        turbid = arguments.get("turbid", False)
        s = scene(crown_normals=True, settings=lit([SUN] * BANDS, [SKY] * BANDS), **arguments)
        domain_id = crown_domain(s) if turbid else None
        at_one = results(runs(s, turbid, domain_id, [SUN] * BANDS, [SKY] * BANDS))
        scaled = results(runs(s, turbid, domain_id, [SUN * f for f in FACTORS], [SKY * f for f in FACTORS]))
        uniform = {f: arrays(turbid_radiation(s, domain_id, [SUN * f] * BANDS, [SKY * f] * BANDS), "turbid radiation")
                   for f in FACTORS} if turbid else {}
        for (name, array), values in at_one.items():
            factors = band_factors(values, array)
            error = (deviation(scaled[name, array], values * factors) if factors is not None else
                     max(deviation(uniform[f][array], values * f) for f in FACTORS))
            rows.setdefault(name, {}).setdefault(scene_name, {})[array] = [error, float(np.abs(values).max(initial=0))]
    return rows

def dark_first_band_rows():
    # {array: relative deviation} of what is no light under the crown, band 0 dark and the others lit, from the
    # same scene with every band lit: a sample's sunlit probability is its geometry's, whichever band is lit.
    s = scene(crown_normals=True, settings=lit([SUN] * BANDS, [SKY] * BANDS), turbid=True)
    domain_id = crown_domain(s)
    def no_light(sun):
        passes = runs(s, True, domain_id, sun, [SKY] * BANDS)
        return {array: values for (name, array), values in results(
            {name: passes[name] for name in ("leaf", "turbid radiation")}).items() if array in NO_LIGHT}
    every = no_light([SUN] * BANDS)
    first_dark = no_light([0.0] + [SUN] * (BANDS - 1))
    return {array: [deviation(first_dark[array], values), float(values.max(initial=0))]
            for array, values in every.items()}

def source_rows():
    # {pass: {scene: {array: [relative deviation, largest |value| of the sky's own run]}}}: the sky at SKY_FACTOR
    # beside the sun, against the sun's own run plus SKY_FACTOR times the sky's.
    rows = {}
    dark = [0.0] * BANDS
    for scene_name, arguments in SCENES.items():
        s = scene(crown_normals=True, settings=lit([SUN] * BANDS, [SKY] * BANDS), **arguments)
        relight(s, [SUN] * BANDS, dark)
        sun = results(photon_runs(s))
        relight(s, dark, [SKY] * BANDS)
        sky = results(photon_runs(s))
        relight(s, [SUN] * BANDS, [SKY * SKY_FACTOR] * BANDS)
        both = results(photon_runs(s))
        for (name, array), values in both.items():
            want = sun[name, array] + SKY_FACTOR * sky[name, array]
            rows.setdefault(name, {}).setdefault(scene_name, {})[array] = [
                deviation(values, want), float(np.abs(sky[name, array]).max(initial=0))]
    return rows

def thermal_rows():
    # Forward and flux photons and LiDAR pulses over a ground of emissivity 0.9 in thermal mode.
    def thermal(s):
        s.upload_spectral_params([0.9] + TABLE[1:])
        s.set_thermal_mode(True, [10000.0])
    s = scene(ground=(14, 0, [0.0, 0.0, 300.0], 0, "surface.lambertian"), settings=thermal,
              requirements=dict(workflow="thermal_surface"))
    return {name: outcome(lambda: {k: float(np.sum(v)) for k, v in arrays(call(name, s, **CALLS[name])).items()})
            for name in ("forward", "flux", "lidar")}

def tile(side, table, materials, layers, sun=1):
    # A periodic square tile of side `side` lit by a zenith sun at offset `sun`: one quad of each material at each
    # height of `layers` (the ground at 0 first), one band, and a nadir sensor over it.
    s = new_scene()
    s.set_num_bands(1)
    s.upload_spectral_params(table)
    s.set_thermal_mode(False, [550.0])
    for material in materials:
        s.add_material(*material)
    quad = np.float32([[0, 0, 0], [side, 0, 0], [side, side, 0], [0, side, 0]])
    for k, z in enumerate(layers):
        s.add_instance(s.add_mesh(quad + np.float32([0, 0, z]), UP, SQUARE, k), 0, 0, 0)
    s.set_emitter(0, [0.0, 0.0, 1.0], sun)
    s.set_repetitive(3, side, side)
    s.set_sensor(0, 2, 2, side, side, np.float32([1, 0, 0, side / 2, 0, 1, 0, side / 2, 0, 0, 1, 10, 0, 0, 0, 1]))
    set_field_program_requirements(s)
    s.build()
    return s

def range_rows():
    # Light past the float range: a sun of 3e38 over tiles of 100 km and 20 km (3e48 and 1.2e47 brought in); and
    # light within it that a flux map counts past it: 3e38 over 1 m through a layer transmitting 0.9 onto a ground
    # reflecting 0.9, each hit counted as downwelling.
    rows = {}
    for side in (1e5, 2e4):
        s = tile(side, [0.3, 3e38], [LAMBERTIAN], [0.0])
        forward = dict(nx=1, ny=1, layer_heights=np.float32([-1, 1]), num_photons=200, num_bands=1)
        rows[f"{side:g} m tile: forward"] = outcome(lambda: arrays(call("forward", s, **forward)) and "answered")
        rows[f"{side:g} m tile: flux"] = outcome(
            lambda: arrays(call("flux", s, nx=1, ny=1, num_photons=200, num_bands=1)) and "answered")
    layered = tile(1.0, [0.9, 0.0, 0.0, 0.9, 3e38], [(14, 0, [], 0, "surface.lambertian"),
                   (14, 1, [], 0, "surface.diffuse_transmitter")], [0.0, 1.0], sun=4)
    rows["a flux map counting its light past it"] = outcome(
        lambda: arrays(call("flux", layered, nx=1, ny=1, num_photons=200, num_bands=1)) and "answered")
    return rows

def ground_rows():
    # The forward grid and the flux map's downwelling of one cell over a square ground of side `side` under a
    # zenith sun `sun`, reflectance 0.3 (a bounded scene: the photons share the ground's area).
    rows = {}
    for name, (side, sun) in GROUNDS.items():
        s = new_scene()
        s.set_num_bands(1)
        s.upload_spectral_params([0.3, sun])
        s.set_thermal_mode(False, [550.0])
        s.add_material(14, 0, [], 0, "surface.lambertian")
        s.add_instance(s.add_mesh(GROUND * np.float32(side / 2), UP, SQUARE, 0), 0, 0, 0)
        s.set_emitter(0, [0.0, 0.0, 1.0], 1)
        s.set_sensor(0, 2, 2, side, side, np.float32([1, 0, 0, side / 2, 0, 1, 0, side / 2, 0, 0, 1, 10, 0, 0, 0, 1]))
        set_field_program_requirements(s)
        s.build()
        forward = call("forward", s, nx=1, ny=1, layer_heights=np.float32([-1, 1]), num_photons=2000, num_bands=1,
                       terrain_instance_id=-1)
        flux = call("flux", s, nx=1, ny=1, num_photons=2000, num_bands=1)
        rows[name] = {"grid": float(forward["grid"].sum()), "downwelling": float(flux["downwelling"].sum())}
    return rows

print(json.dumps({"bands": band_rows(), "dark first band": dark_first_band_rows(), "sources": source_rows(), "thermal": thermal_rows(), "range": range_rows(),
                  "grounds": ground_rows()}))
print("ok")
""" % (FACTORS, SKY_FACTOR, SCENES, GROUNDS)


@pytest.fixture(scope="module", params=list(SIMULATION_PRELUDES))
def module_rows(request):
    module = request.param
    return module, table_rows(module, SIMULATION_PRELUDES[module] + PROCESS_PRELUDES[module] + TABLE, timeout=600)


@pytest.mark.parametrize("name", PASSES)
def test_each_band_follows_its_own_light(module_rows, name):
    module, rows = module_rows
    scenes = rows["bands"].get(name, {})
    if name in MISSING.get(module, ()):
        assert not scenes
        return
    # The leaf transport and the turbid radiation process need the crown's medium.
    assert set(scenes) == ({"turbid crown"} if name in ("leaf", "turbid radiation") else set(SCENES)), scenes
    wrong = {(scene, array): row for scene, arrays in scenes.items() for array, row in arrays.items()
             if not row[0] <= 1e-5}
    assert not wrong, (module, name, wrong)
    # Every scene lights something in the pass.
    assert all(any(row[1] > 0 for row in arrays.values()) for arrays in scenes.values()), (module, name, scenes)


def test_a_dark_first_band_leaves_the_sunlit_probability_as_it_is(module_rows):
    # The leaf transport's and the turbid samples' sunlit probability under the crown: once every band is lit,
    # once band 0 dark beside the others (it read band 0's sun alone, every sample shaded).
    module, rows = module_rows
    got = rows["dark first band"]
    assert set(got) == {"leaf.payload.4", "turbid radiation.p_sun"}, (module, got)
    assert all(error <= 1e-6 and largest > 0 for error, largest in got.values()), (module, got)


@pytest.mark.parametrize("name", PHOTON_PASSES)
def test_each_source_follows_its_own_light(module_rows, name):
    module, rows = module_rows
    scenes = rows["sources"][name]
    assert set(scenes) == set(SCENES), scenes
    wrong = {(scene, array): row for scene, arrays in scenes.items() for array, row in arrays.items()
             if not row[0] <= 1e-5}
    assert not wrong, (module, name, wrong)
    # The sky lights something in every scene; in the flux maps, the diffuse split it alone adds to.
    assert all(any(row[1] > 0 for row in arrays.values()) for arrays in scenes.values()), (module, name, scenes)
    assert name != "flux" or all(arrays["flux.rr_depth 1.downwelling_diffuse"][1] > 0 for arrays in scenes.values())


@pytest.mark.parametrize("name", list(OPTICAL_ONLY))
def test_reflected_light_refuses_a_scene_in_thermal_mode(module_rows, name):
    module, rows = module_rows
    kind, message = rows["thermal"][name]
    assert kind == "ValueError" and message.startswith(OPTICAL_ONLY[name] + " ") and "thermal mode" in message, (
        module, name, kind, message)


def test_light_past_the_float_range_is_refused_by_name(module_rows):
    module, rows = module_rows
    wrong = {row: got for row, got in rows["range"].items()
             if got[0] != "OverflowError" or not got[1].startswith("light past the float range")}
    assert not wrong, (module, wrong)


@pytest.mark.parametrize("ground", list(GROUNDS))
def test_a_ground_of_any_size_absorbs_and_receives_its_closed_form(module_rows, ground):
    module, rows = module_rows
    side, sun = GROUNDS[ground]
    got = rows["grounds"][ground]
    want = {"grid": 0.7 * sun * side * side, "downwelling": sun * side * side}
    assert all(abs(got[k] - want[k]) <= 1e-5 * want[k] for k in want), (module, ground, got, want)
