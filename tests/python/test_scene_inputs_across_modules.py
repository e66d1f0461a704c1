"""Scene inputs that have a meaning of their own are taken on every module and read for that meaning: materials
stored as passed (an unknown type or energy policy, parameters nothing reads) that stop a run only where it reads
them and would give not-a-number, meshes that name no material (black surfaces), setters whose values mean "none"
(a negative sky offset, tile, count) or are kept as passed (the emitter type, texture enumerations), and the free-path
sampler's clamped samples. Where a module's own rules differ (Vulkan refuses images and energy balances of meshes
without a material, OptiX a scene of no bands), each module follows its own. Each module runs the table in a child
process, so that a crash fails the test instead of ending the runner."""

import math

import pytest
from module_tables import SCENE_TABLE_HEAD, table_rows
from module_tables import SIMULATION_PRELUDES as PRELUDES

# The scenes and runs the tables share.
SCENES = SCENE_TABLE_HEAD + """
# Offsets: 0 a reflectance of 0.3, 1 a black one, 2 the sun, 3 to 5 a leaf reflecting and transmitting 0.6 (more
# than it receives), 6 a sky radiance of 20.
TABLE = [0.3, 0.0, 1000.0, 0.6, 0.6, 0.6, 20.0]
LAMBERTIAN = (14, 0, [], 0, "surface.lambertian")
BLACK = (14, 1, [], 0, "surface.lambertian")
LEAF_ABOVE_ONE = (14, 3, [], 0, "surface.diffuse_transmitter")

def scene(ground=LAMBERTIAN, mesh_material=0, extra=(), turbid=False, leaves=LAMBERTIAN, settings=lambda s: None,
          requirements={}):
    # A 2 m ground of material `ground` (material 0; `extra` are materials 1, 2, ...), its mesh naming
    # `mesh_material`, under a vertical sun of 1000 seen by a 2 x 2 nadir camera; `turbid` adds a crown above it
    # (instance 1) whose boundary material (the last one, `leaves`) gives its leaves their optics. `requirements`
    # replace those of the field-program helper.
    s = new_scene()
    s.set_num_bands(1)
    s.upload_spectral_params(TABLE)
    s.set_thermal_mode(False, [550.0])
    for material in (ground,) + tuple(extra):
        s.add_material(*material)
    s.add_instance(s.add_mesh(GROUND, UP, SQUARE, mesh_material), 0, 0, 0)
    if turbid:
        boundary = s.add_material(*leaves)
        s.set_optical_turbid_media([1.0], [0], [1], [0.0], [-1] * boundary + [0])
        v = np.float32([[2 * (k & 1), 2 * (k >> 1 & 1), 1 + k // 4] for k in range(8)])
        quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
        box = [t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))]
        s.add_instance(s.add_mesh(v, np.zeros((0, 3), np.float32), box, boundary), 0, 0, 0)
    s.set_emitter(0, [0.0, 0.0, 1.0], 2)
    s.set_sensor(0, 2, 2, 2.0, 2.0, CAMERA)
    settings(s)
    set_field_program_requirements(s, turbid=turbid, **requirements)
    s.build()
    return s

CALLS = {
    "image": dict(spp=4, max_depth=2),
    "forward": dict(nx=2, ny=2, layer_heights=np.float32([-1, 1]), num_photons=200, num_bands=1),
    "flux": dict(nx=2, ny=2, num_photons=200, num_bands=1),
    "lidar": dict(pulse_origins=np.float32([1, 1, 10]), pulse_directions=np.float32([0, 0, -1]),
                  pulse_times=np.zeros(1), num_pulses=1),
    "four": dict(num_samples=4),
    "multiband": dict(n_bands=1, n_samples=4, sun_irradiance=np.float32([1000]), sky_diffuse_radiance=np.float32([0]),
                      sun_dir_x=0.0, sun_dir_y=0.0, sun_dir_z=1.0, two_sided=True),
    "leaf": LEAF,
}

def digest(result):
    # Every array of a result, summed in double, to 6 digits: the runs compared take the same paths, but a module
    # may choose another program for another set of materials.
    if isinstance(result, dict):
        return sorted((k, digest(v)) for k, v in result.items() if k != "_execution")
    if isinstance(result, (list, tuple)):
        return [digest(v) for v in result]
    return f"{float(np.sum(np.asarray(result, np.float64))):.6g}"

def run(name, **scene_arguments):
    return digest(call(name, scene(turbid=name == "leaf" or scene_arguments.pop("turbid", False),
                                   **scene_arguments), **CALLS[name]))

def outcome(make):
    try:
        return ["ok", make()]
    except Exception as e:
        return [type(e).__name__, str(e)]

def same(make, reference):
    # ["ok", True] when both runs agree, else what the first one gave.
    got = outcome(make)
    return ["ok", True] if got == outcome(reference) and got[0] == "ok" else got
"""

TABLE = SCENES + """
rows = {}
# Materials are stored as passed and read only where a mesh or medium uses them.
UNUSED = [(5, 0), (14, 0, [], 7, "surface.lambertian"), LEAF_ABOVE_ONE, (14, 100, [], 0, "surface.lambertian")]
for name in ("image", "forward", "flux", "lidar", "multiband", "leaf"):
    rows[f"{name}: unused materials of type 5, policy 7, optics above 1, past the table"] = same(
        lambda: run(name, extra=UNUSED), lambda: run(name))
for name in ("image", "forward", "flux", "lidar"):
    rows[f"{name}: a ground of optics above 1 is black"] = same(
        lambda: run(name, ground=LEAF_ABOVE_ONE), lambda: run(name, ground=BLACK))
    rows[f"{name}: a ground of policy 7 and optics above 1 is black"] = same(
        lambda: run(name, ground=(14, 3, [], 7, "surface.diffuse_transmitter")), lambda: run(name, ground=BLACK))
rows["leaf: leaves of optics above 1"] = outcome(lambda: run("leaf", leaves=LEAF_ABOVE_ONE))
rows["leaf: a ground of type 5"] = outcome(lambda: run("leaf", ground=(5, 0)))
rows["image: a ground of type 5"] = same(lambda: run("image", ground=(5, 0)), lambda: run("image", ground=BLACK))
rows["parameters nothing reads"] = outcome(
    lambda: new_scene().add_material(14, 0, [np.nan, np.inf, 300.0, 0.0, 0.0, np.nan, -np.inf, np.nan], 0,
                                     "surface.lambertian"))
rows["a non-finite temperature"] = outcome(lambda: new_scene().add_material(0, 0, [0.0, 0.0, np.nan]))

# A mesh naming no material is a black surface.
for material in (-1, 5):
    for name in ("image", "forward", "flux", "lidar", "multiband"):
        rows[f"{name}: a ground of material {material}"] = same(
            lambda: run(name, mesh_material=material), lambda: run(name, ground=BLACK))
    rows[f"four: a ground of material {material}"] = same(
        lambda: run("four", mesh_material=material), lambda: run("four"))
    rows[f"leaf: a ground of material {material}"] = outcome(lambda: run("leaf", mesh_material=material))

# Setters whose values mean "none" or are kept as passed.
def image_with(settings):
    return run("image", settings=settings)

no_sky = lambda: image_with(lambda s: s.set_sky(-1))
rows["emitter type 7"] = same(lambda: image_with(lambda s: s.set_emitter(7, [0.0, 0.0, 1.0], 2)),
                              lambda: image_with(lambda s: None))
rows["a uniform sky at -5"] = same(lambda: image_with(lambda s: (s.set_sky(6), s.set_sky(-5))), no_sky)
rows["a directional sky at -5"] = same(lambda: image_with(lambda s: (s.set_sky(-1), s.set_directional_sky(-5))),
                                       no_sky)
rows["a Hosek-Wilkie sky at -5"] = same(lambda: image_with(lambda s: s.set_hw_sky(-5, 0.0, 0.0, 1.0)), no_sky)
no_tile = lambda: image_with(lambda s: s.set_repetitive(0, 0.0, 0.0))
rows["a tile crossed -2 times"] = same(lambda: image_with(lambda s: s.set_repetitive(-2, 2.0, 2.0)), no_tile)
rows["a tile of width -2"] = same(lambda: image_with(lambda s: s.set_repetitive(3, -2.0, 2.0)), no_tile)
# A tile of a size of 0 or less tiles nothing, whatever its count: every pass gives the untiled result, and a
# trilinear texture keeps its ray footprints (level 0 a checker of 0.1 and 0.9, level 1 0.5: a pixel spans two texels).
NO_SIZE = [(3, -2.0, 2.0), (3, 2.0, -2.0), (3, 0.0, 2.0), (3, -2.0, -2.0)]
tile = lambda count, x, y: lambda s: s.set_repetitive(count, x, y)
for name in ("image", "forward", "flux", "lidar", "four", "multiband", "leaf"):
    rows[f"{name}: tiles of no size"] = same(lambda: [run(name, settings=tile(*t)) for t in NO_SIZE],
                                             lambda: [run(name, settings=tile(0, 0.0, 0.0))] * len(NO_SIZE))
MIPS = np.float32([0.1, 0.9, 0.1, 0.9, 0.9, 0.1, 0.9, 0.1] * 2 + [0.5] * 4 + [0.3])
TRILINEAR = dict(profile="sampled", value_types=2, representations=1, mappings=2, filters=4, wraps=1, quantities=2,
                 requires_footprint=True)
def textured(count, x, y):
    def settings(s):
        texture = s.add_texture2d(width=4, height=4, channels=1, values=MIPS, wavelengths=np.float32([]), mapping=1,
                                  filter=2, wrap=0, outside_spectral_value=-1.0,
                                  world_to_texel=[2.0, 0.0, 0.0, 0.0, 2.0, 0.0], mip_level_count=3)
        s.bind_material_texture(0, 1, texture, 0, 0.3)
        s.set_repetitive(count, x, y)
    return run("image", settings=settings, requirements=TRILINEAR)
rows["image: a trilinear texture under tiles of no size"] = same(lambda: [textured(*t) for t in NO_SIZE],
                                                                 lambda: [textured(0, 0.0, 0.0)] * len(NO_SIZE))
rows["no bands"] = outcome(lambda: new_scene().set_num_bands(0))
TEXTURE = dict(width=2, height=2, channels=1, values=np.full(4, 0.5, np.float32), wavelengths=np.float32([550.0]),
               outside_spectral_value=0.0)
rows["texture enumerations outside their tables"] = outcome(lambda: [
    new_scene().add_texture2d(mapping=7, filter=0, wrap=0, **TEXTURE),
    new_scene().add_texture2d(mapping=0, filter=9, wrap=0, **TEXTURE),
    new_scene().add_texture2d(mapping=0, filter=0, wrap=5, **TEXTURE)])

# The free-path sampler: the selection sample clamped into [0, 1), a distance sample above 1 the longest path,
# only the direction's z read as a cosine of at most 1.
media = scene(turbid=True)
free_path = lambda direction, distance, selection: media.sample_combined_free_path(
    np.int32([0, 0]), np.float32(direction), distance, selection)
for label, given, reference in [
        ("selection 1.5", ([0, 0, 1], 0.5, 1.5), ([0, 0, 1], 0.5, 0.99999994)),
        ("selection -0.5", ([0, 0, 1], 0.5, -0.5), ([0, 0, 1], 0.5, 0.0)),
        ("distance 2", ([0, 0, 1], 2.0, 0.5), ([0, 0, 1], 1.0, 0.5)),
        ("direction (0, 0, 0)", ([0, 0, 0], 0.5, 0.5), ([1, 0, 0], 0.5, 0.5))]:
    rows[f"free path: {label}"] = same(lambda: free_path(*given), lambda: free_path(*reference))
rows["free path: distance -0.1"] = outcome(lambda: free_path([0, 0, 1], -0.1, 0.5))
rows["free path: longest distance"] = outcome(lambda: free_path([0, 0, 1], 3.0, 0.5)["distance"] *
                                             free_path([0, 0, 1], 3.0, 0.5)["sigma_total"])
print(json.dumps(rows))
print("ok")
"""

OK = ["ok", True]


def no_material(material):
    return ["ValueError", f"mesh 0 names material {material}, which the scene lacks (2 materials), and the turbid "
                          "leaf transport reads the optics of every surface it meets"]


# Outcomes every module gives; then where a module follows rules of its own.
EXPECTED = {
    **{f"{name}: unused materials of type 5, policy 7, optics above 1, past the table": OK
       for name in ("image", "forward", "flux", "lidar", "multiband", "leaf")},
    **{f"{name}: a ground of {what}optics above 1 is black": OK
       for name in ("image", "forward", "flux", "lidar") for what in ("", "policy 7 and ")},
    "leaf: leaves of optics above 1": ["ValueError", "material 1 band 0 reflectance plus transmittance must be at most "
                                      "1; give add_material energy_policy=1 to divide them by their larger sum, or "
                                      "lower them in the spectral table"],
    "leaf: a ground of type 5": ["ValueError", "material 0 has no optics in band 0 (type 5, spectral offset 0), and "
                                               "the turbid leaf transport reads them"],
    "image: a ground of type 5": OK,
    "parameters nothing reads": ["ok", 0],
    "a non-finite temperature": ["ValueError", "scalar_params contains a non-finite value"],
    **{f"{name}: a ground of material {material}": OK
       for name in ("image", "forward", "flux", "lidar", "multiband", "four") for material in (-1, 5)},
    "leaf: a ground of material -1": no_material(-1),
    "leaf: a ground of material 5": no_material(5),
    **dict.fromkeys(["emitter type 7", "a uniform sky at -5", "a directional sky at -5", "a Hosek-Wilkie sky at -5",
                     "a tile crossed -2 times", "a tile of width -2"], OK),
    **{f"{name}: tiles of no size": OK for name in ("image", "forward", "flux", "lidar", "four", "multiband", "leaf")},
    "image: a trilinear texture under tiles of no size": OK,
    "no bands": ["ok", None],
    "texture enumerations outside their tables": ["ok", [0, 0, 0]],
    **{f"free path: {label}": OK for label in ("selection 1.5", "selection -0.5", "distance 2", "direction (0, 0, 0)")},
    "free path: distance -0.1": ["ValueError", "distance_sample must be finite and >= 0"],
}
OWN_RULES = {
    # Vulkan's image pass renders registered surfaces alone and refuses meshes without a material, its photon
    # passes refuse any material of the scene that is no registered surface, and its energy balance refuses
    # primitives without a material.
    "vulkan": {
        "forward: unused materials of type 5, policy 7, optics above 1, past the table": [
            "RuntimeError", "Vulkan radiation field requires a registered surface model"],
        "flux: unused materials of type 5, policy 7, optics above 1, past the table": [
            "RuntimeError", "Vulkan flux requires a registered surface model"],
        "image: a ground of type 5": ["RuntimeError", "Vulkan optical transport does not support this surface property"],
        **{f"image: a ground of material {material}": ["IndexError",
                                                       "Vulkan: mesh material id is outside the material table"]
           for material in (-1, 5)},
        **{f"multiband: a ground of material {material}": [
            "RuntimeError", "Vulkan energy balance primitive references an invalid material"] for material in (-1, 5)},
    },
    # An OptiX scene needs a band; its images trace no ray footprints.
    "optix twin": {"no bands": ["ValueError", "num_bands must be positive"],
                   "image: a trilinear texture under tiles of no size": [
                       "BackendFeatureUnavailableError", "The OptiX backward programs trace no neighbour rays, so they "
                       "cannot filter trilinear textures by the ray footprint; render this scene with the CPU backend."]},
}


@pytest.fixture(scope="module", params=list(PRELUDES))
def module_rows(request):
    return request.param, table_rows(request.param, PRELUDES[request.param] + TABLE, timeout=600)


def test_each_input_gives_its_result_on_every_module(module_rows):
    module, rows = module_rows
    expected = {**EXPECTED, **OWN_RULES.get(module, {})}
    assert set(rows) - {"free path: longest distance"} == set(expected)
    wrong = {name: rows[name] for name in expected if rows[name] != expected[name]}
    assert not wrong, wrong
    # The longest free path: -ln(1e-7) over the total extinction.
    assert rows["free path: longest distance"][0] == "ok"
    assert rows["free path: longest distance"][1] == pytest.approx(-math.log(1e-7), rel=1e-6)


# A tile crossed 2**31 - 1 times (1.5 m over the 2 m ground, under an oblique sun): rays and photons above the scene
# heading up leave at once instead of wrapping through every tile the count allows, so each pass gives the result of
# 1000 crossings well within the child's timeout.
MANY_CROSSINGS = SCENES + """
crossed = lambda count: lambda s: (s.set_repetitive(count, 1.5, 1.5), s.set_emitter(0, [0.3, 0.2, 0.9], 2))
print(json.dumps({name: same(lambda: run(name, settings=crossed(2**31 - 1)), lambda: run(name, settings=crossed(1000)))
                  for name in ("image", "forward", "flux", "four")}))
print("ok")
"""


@pytest.mark.parametrize("module", list(PRELUDES))
def test_a_huge_tile_count_ends_every_walk_that_leaves_the_scene(module):
    assert table_rows(module, PRELUDES[module] + MANY_CROSSINGS, timeout=90) == dict.fromkeys(
        ("image", "forward", "flux", "four"), OK)
