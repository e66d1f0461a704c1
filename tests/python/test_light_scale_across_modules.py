"""Every pass that reports light follows the light it is given and the size of the scene, on every module.

The scale table: the tests' 2 m ground (module_tables' scene), the same ground under a roof and under a turbid crown,
lit by the sun and a uniform sky of the spectral table (or, for the passes that take their light as arguments, by
those arguments) times k. Each pass's result at k is k times its result at 1, element by element within float
rounding (relative 1e-5): the image's radiance and the BRF's intensities, every forward and flux tally, what the
multiband balance, the leaf transport and the turbid radiation process absorb. What is no light stays as it is: the
sunlit fractions and probabilities and the partition flags. A photon's path must not depend on its light: the
photon passes run without Russian roulette (the flux maps with rr_depth at max_depth; the forward runs at a max_depth
of 3, short of the roulette, which starts at depth 3 on the CPU and OptiX modules and at rr_depth 5 on Vulkan), and
again with it, deep enough for it to play: it plays on a photon's weight relative to its start, so the same photons
go on at every scale. The backward passes' paths carry no light, so their roulette plays too.

Beside it, closed forms at both ends of a scene's size: a Lambertian ground of reflectance 0.3 under a zenith sun E,
one cell, absorbs 0.7 E A (the forward grid, the ground not being the terrain) and receives E A (the flux map's
downwelling) exactly, photon by photon: 6.3e9 and 9e9 for 3 km under 1000, 7e-7 and 1e-6 for 1 mm under 1.

Each module runs its table in a child process."""

import pytest
from module_processes import PROCESS_PRELUDES
from module_tables import SCENE_RUNS, SIMULATION_PRELUDES, table_rows

SCALES = (1e-12, 1e-6, 1e6, 1e12)
SCENES = {"ground": {}, "roof over the ground": {"roof": True}, "turbid crown": {"turbid": True}}
PASSES = ("image", "brf", "forward", "flux", "multiband", "leaf", "turbid radiation")
# The passes a module does not offer.
MISSING = {"optix twin": {"brf"}}
GROUNDS = {"3 km ground under 1000": (3000.0, 1000.0), "1 mm ground under 1": (1e-3, 1.0)}

TABLE = SCENE_RUNS + """
import math
from turbid_domain_fixtures import config
from turbid_meshes import component, cube, domain

SCALES, SCENES, GROUNDS = %r, %r, %r
SUN, SKY = 2, 6  # the sun's and the sky's offsets in TABLE
VIEWS = np.float32([0, 0, 1, math.sqrt(0.5), 0, math.sqrt(0.5)])
LIGHT = dict(sun_irradiance=np.float32([TABLE[SUN]]), sky_diffuse_radiance=np.float32([TABLE[SKY]]))

def arrays(result, name=""):
    # Every number of a result by its place in it (no execution record, no state token).
    if isinstance(result, dict):
        return {k: v for key, item in result.items() if key not in ("_execution", "state_token")
                for k, v in arrays(item, name + "." + str(key)).items()}
    if isinstance(result, (list, tuple)):
        return {k: v for i, item in enumerate(result) for k, v in arrays(item, name + "." + str(i)).items()}
    values = np.asarray(result)
    return {name: values.astype(np.float64)} if values.dtype.kind in "fiu" else {}

def times(arguments, k):
    return {key: value * np.float32(k) for key, value in arguments.items()}

def crown_domain(s):
    # The crown's box as a turbid domain of 16 samples.
    lo, hi = [0.0, 0.0, 1.0], [2.0, 2.0, 2.0]
    box = cube()
    mesh = (np.float32(lo) + box[0] * (np.float32(hi) - np.float32(lo)), box[1])
    request = {"request": domain(mesh, component(1, bounds_min=lo, bounds_max=hi)), "config": config(budget=16, seed=1)}
    return process("_build_turbid_domains", s, [request])[0]["domain_id"]

def turbid_radiation(s, d, k):
    # What the samples' leaves absorb, sunlit and shaded, and their sunlit probability.
    request = {"contract_revision": 4, "workflow_revision": 1, "wavelengths": [550.0], "band_widths": [10.0],
               "direct_irradiance": [TABLE[SUN] * k], "sky_radiance": [TABLE[SKY] * k],
               "sun_direction": [0.0, 0.0, 1.0], "rays_per_sample": 4, "max_depth": 4, "seed": 1,
               "owners": [{"instance_id": 1, "model_id": 1, "medium_id": 101, "transport_medium_id": 0,
                           "transport_instance_id": 1, "reflectance": [0.1], "back_reflectance": [0.1],
                           "transmittance": [0.1], "absorption_driver_fraction": [0.9]}]}
    token = process("_execute_turbid_radiation_field", s, d, request)["state_token"]
    ids = [int(i) for i in process("_debug_turbid_domain_samples", s, d)["sample_id"]]
    fields = ["absorbed_sw_top", "absorbed_sw_bottom"]
    samples = process("_aggregate_turbid_state", s, token, fields, "samples", ids)["samples"]
    return {key: value for key, value in samples.items() if key != "sample_id"}

def runs(s, turbid):
    # Each pass at the scene's light: pass -> () -> its result.
    out = {
        "image": lambda: call("image", s, spp=4, max_depth=4),
        "forward": lambda: {f"max_depth {depth}": call(
            "forward", s, nx=2, ny=2, layer_heights=np.float32([-1, 0.5, 3]), num_photons=400, num_bands=1,
            per_leaf=True, prob_sun=0.5, max_depth=depth, terrain_instance_id=0) for depth in (3, 12)},
        "flux": lambda: {f"rr_depth {rr}": call(
            "flux", s, nx=2, ny=2, num_photons=400, num_bands=1, prob_sun=0.5, max_depth=16, rr_depth=rr,
            decompose=True) for rr in (16, 1)},
    }
    if brf is not None:
        out["brf"] = lambda: brf(s, VIEWS, 64)
    return out

def light_runs(s, turbid, k):
    # The passes that take their light as arguments, at k times it.
    out = {"multiband": lambda: call("multiband", s, **{**CALLS["multiband"], **times(LIGHT, k)})}
    if turbid:
        out["leaf"] = lambda: call("leaf", s, **{**LEAF, **times(LIGHT, k)})
    return out

def deviation(at_one, at_k, k):
    # The largest difference of an element at k from k times its value at 1, relative to that value.
    want = at_one * k
    if at_k.shape != want.shape or not np.isfinite(at_k).all():
        return math.inf
    error = np.abs(at_k - want)
    return float(np.max(np.where(error > 0, error / np.where(want != 0, np.abs(want), math.inf), 0), initial=0))

def scale_rows():
    # {pass: {scene: {array: [worst relative deviation, its k, largest |value| at 1]}}}; arrays of no light
    # (sunlit fractions and probabilities, partition flags) are held to their value at 1.
    fixed = ("multiband.payload.4", "multiband.payload.9", "leaf.payload.4", "turbid radiation.p_sun")
    rows = {}
    for scene_name, arguments in SCENES.items():
        turbid = arguments.get("turbid", False)
        s = scene(crown_normals=True, settings=lambda s: s.set_sky(SKY), **arguments)
        domain_id = crown_domain(s) if turbid else None
        results = {}
        for k in (1.0,) + SCALES:
            s.upload_spectral_params([v * k if i in (SUN, SKY) else v for i, v in enumerate(TABLE)])
            passes = {**runs(s, turbid), **light_runs(s, turbid, k)}
            if turbid:
                passes["turbid radiation"] = lambda: turbid_radiation(s, domain_id, k)
            for name, run in passes.items():
                for array, values in arrays(run(), name).items():
                    results.setdefault((name, array), {})[k] = values
        for (name, array), by_k in results.items():
            power = 0 if array in fixed else 1
            worst = max(((deviation(by_k[1.0], by_k[k], k ** power), k) for k in SCALES), key=lambda w: w[0])
            rows.setdefault(name, {}).setdefault(scene_name, {})[array] = [worst[0], worst[1],
                                                                          float(np.abs(by_k[1.0]).max(initial=0))]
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

print(json.dumps({"scales": scale_rows(), "grounds": ground_rows()}))
print("ok")
""" % (SCALES, SCENES, GROUNDS)


@pytest.fixture(scope="module", params=list(SIMULATION_PRELUDES))
def module_rows(request):
    module = request.param
    return module, table_rows(module, SIMULATION_PRELUDES[module] + PROCESS_PRELUDES[module] + TABLE, timeout=600)


@pytest.mark.parametrize("name", PASSES)
def test_results_scale_with_the_light(module_rows, name):
    module, rows = module_rows
    scenes = rows["scales"].get(name, {})
    if name in MISSING.get(module, ()):
        assert not scenes
        return
    # The leaf transport and the turbid radiation process need the crown's medium.
    assert set(scenes) == ({"turbid crown"} if name in ("leaf", "turbid radiation") else set(SCENES)), scenes
    wrong = {(scene, array): row for scene, arrays in scenes.items() for array, row in arrays.items()
             if not row[0] <= 1e-5}
    assert not wrong, (module, name, wrong)
    # Every scene lights something in the pass.
    assert all(any(row[2] > 0 for row in arrays.values()) for arrays in scenes.values()), (module, name, scenes)


@pytest.mark.parametrize("ground", list(GROUNDS))
def test_a_ground_of_any_size_absorbs_and_receives_its_closed_form(module_rows, ground):
    module, rows = module_rows
    side, sun = GROUNDS[ground]
    got = rows["grounds"][ground]
    want = {"grid": 0.7 * sun * side * side, "downwelling": sun * side * side}
    assert all(abs(got[k] - want[k]) <= 1e-5 * want[k] for k in want), (module, ground, got, want)
