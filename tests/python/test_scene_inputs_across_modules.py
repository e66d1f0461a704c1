"""Scene inputs that have a meaning of their own are taken on every module and read for that meaning: materials
stored as passed (an unknown type or energy policy, parameters nothing reads) that stop a run only where it reads
them and would give not-a-number, temperatures that are not finite and above 0, which emit nothing where read,
setters whose values mean "none" (a negative sky offset, tile, count) or are kept as passed (the emitter type,
texture enumerations, which no program then renders), and the free-path sampler's clamped samples; a scene not
built, or without a sensor, is refused naming the call to make where a run does not answer it, and so is one set up
again after clear_for_reuse() without a band count where a run does not answer it with no bands (meshes that name no
material, and other ids past their tables: test_table_ids_across_modules.py). Where a module's own rules differ
(Vulkan refuses images of materials it does not render, OptiX a scene of no bands and a sun set after build() until
the next build), each module follows its own. Each module runs the table in a child process, so that a crash fails the
test instead of ending the runner."""

import math

import pytest
from module_tables import SCENE_RUNS as SCENES
from module_tables import table_rows
from module_tables import SIMULATION_PRELUDES as PRELUDES

TABLE = SCENES + """
import functools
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
# Built for emission, a ground emits at its temperature: the image reads scalar_params[2] (or [3] and [4], sunlit and
# shaded, where both are above 0), the energy balance [2] alone; one that is not finite and above 0 emits nothing.
# The balance's ground and roof, of the same material, see each other's emission.
thermal = lambda s: s.set_thermal_mode(True, [10000.0])
# A temperature past the hottest that emits (1e9 K) is as an infinite one: its emission would leave float range.
NONE_EMITTING = [("NaN", (np.nan,), (0.0,)), ("infinite", (np.inf,), (0.0,)), ("-300 K", (-300.0,), (0.0,)),
                 ("2**63 K", (2.0**63,), (0.0,))]
TEMPERATURES = {
    "image": NONE_EMITTING + [("300 K, NaN sunlit and shaded", (300.0, np.nan, np.nan), (300.0, 0.0, 0.0)),
                              ("300 K, infinite shaded", (300.0, 320.0, np.inf), (0.0,))],
    "balance": NONE_EMITTING + [("300 K, NaN and infinite sunlit and shaded", (300.0, np.nan, np.inf), (300.0,))],
}
for name, cases in TEMPERATURES.items():
    warm = functools.lru_cache(lambda *t: run(name, ground=(14, 0, [0.0, 0.0, *t], 0, "surface.lambertian"),
                                              settings=thermal, roof=name == "balance"))
    rows[f"{name}: a ground at 300 K emits"] = outcome(lambda: warm(300.0) != warm(0.0))
    for label, given, control in cases:
        rows[f"{name}: a ground of temperature {label}"] = same(lambda: warm(*given), lambda: warm(*control))
# Temperatures published per primitive (set_primitive_temperatures stores any finite one not below 0) follow the same
# rule in every pass that reads them: the thermal image, the longwave balance and the leaf transport in thermal mode,
# whose surfaces, given no instance radiance, emit by them. One scene per pass, its temperatures published again for
# each value (the Vulkan pipelines are made once).
PUBLISHED = {"image": dict(ground=(14, 0, [0.0, 0.0, 300.0], 0, "surface.lambertian"), settings=thermal,
                       requirements=dict(workflow="thermal_surface")),
             "balance": dict(roof=True), "leaf": dict(turbid=True)}
LEAF_LONGWAVE = dict(thermal_mode=True, instance_lw_radiance=np.float32([0, 0]))
published_scenes = {}
def published(name, t):
    if name not in published_scenes:
        published_scenes[name] = scene(**PUBLISHED[name])
    s = published_scenes[name]
    s.set_primitive_temperatures(np.full(s.n_primitives(), t, np.float32))
    return digest(call(name, s, **{**CALLS[name], **(LEAF_LONGWAVE if name == "leaf" else {})}))
for name in PUBLISHED:
    rows[f"{name}: published temperatures of 300 K emit"] = outcome(lambda: published(name, 300.0) != published(
        name, 0.0))
    rows[f"{name}: published temperatures of 2**63 K"] = same(lambda: published(name, 2.0**63),
                                                              lambda: published(name, 0.0))
# The hottest temperature that emits, 1e9 K, emits by the pass's law: what a result gains over 0 K grows from 300 K by
# the ratio of Planck's radiance at the thermal image's 10 um band, and of T^4 (Stefan-Boltzmann) in the longwave
# balance.
import math
def planck_ratio(hot, warm, wavelength=1e-5):
    c2 = 6.62607015e-34 * 299792458.0 / 1.380649e-23
    return math.expm1(c2 / (wavelength * warm)) / math.expm1(c2 / (wavelength * hot))
def numbers(d):
    # A digest's numbers in order (a dictionary's are (key, digest) pairs).
    if isinstance(d, tuple):
        return numbers(d[1])
    return [x for v in d for x in numbers(v)] if isinstance(d, list) else [float(d)]
def grows_by(name, ratio, hot=1e9, warm=300.0):
    gained = [[h - c, w - c] for h, w, c in zip(*(numbers(published(name, t)) for t in (hot, warm, 0.0)))]
    return all(h == 0.0 if w == 0.0 else abs(h / (w * ratio) - 1.0) < 1e-3 for h, w in gained) or gained
for name, ratio in (("image", planck_ratio(1e9, 300.0)), ("balance", (1e9 / 300.0) ** 4)):
    rows[f"{name}: published temperatures of 1e9 K, the hottest that emits"] = outcome(lambda: grows_by(name, ratio))

# Setters whose values mean "none" or are kept as passed.
def image_with(settings):
    return run("image", settings=settings)

rows["emitter type 7"] = same(lambda: image_with(lambda s: s.set_emitter(7, [0.0, 0.0, 1.0], 2)),
                              lambda: image_with(lambda s: None))
# A sky at a negative offset is no sky: every pass that reads the scene's sky gives under a sky at -5 the result of no
# sky reached through a positive offset, which a -5 read as any offset could not give: the image under a sky of zero
# radiance, the photon passes (half their photons from the sky) under a sky of 20 that sends none (prob_sun 1). A sky
# of 20 changes the result where the pass draws from it. The table adds a directional sky of 0, one of 20 and a
# parametric sky of each.
SKY_TABLE = TABLE + [0.0] * 512 + [20.0] * 512 + [0.0] * 10 + [0.0] * 9 + [20.0]
SKIES = {"uniform": (lambda s, k: s.set_sky(k), 1, 6),
         "directional": (lambda s, k: (s.set_sky(-1), s.set_directional_sky(k)), 7, 519),
         "Hosek-Wilkie": (lambda s, k: s.set_hw_sky(k, 0.0, 0.0, 1.0), 1031, 1041)}
def under_skies(name, select, dark, lit):
    # One scene, its sky set again for each offset and built again: [the -5 run equals the no-sky one, the sky is
    # seen].
    s = scene(settings=lambda s: s.upload_spectral_params(SKY_TABLE))
    def under(offset, **arguments):
        select(s, offset)
        s.build()
        return digest(call(name, s, **CALLS[name], **arguments))
    if name == "image":
        none = under(dark)
        return [under(-5) == none, under(lit) != none]
    none = under(lit, prob_sun=1.0)
    return [under(-5, prob_sun=0.5) == none, under(lit, prob_sun=0.5) != none]
for name in ("image", "forward", "flux"):
    for label, (select, dark, lit) in SKIES.items():
        rows[f"{name}: a {label} sky at -5"] = outcome(lambda: under_skies(name, select, dark, lit))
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
# clear_for_reuse() sets the band count to 0: the scene set up again without set_num_bands has no bands.
def reused_without_bands(s):
    s.clear_for_reuse()
    s.upload_spectral_params(TABLE)
    s.add_material(*LAMBERTIAN)
    s.set_emitter(0, [0.0, 0.0, 1.0], 2)
    set_field_program_requirements(s)
    s.build_reuse_geometry()
rows["image: built again after clear_for_reuse() without set_num_bands"] = outcome(
    lambda: list(call("image", scene(built=reused_without_bands), **CALLS["image"])["payload"].shape))
# Its LiDAR, waveform and direct: what each module answers or refuses (the kind of each outcome).
reused = scene(built=reused_without_bands)
rows["LiDAR: built again after clear_for_reuse() without set_num_bands"] = [
    outcome(lambda: call("lidar", reused, **dict(CALLS["lidar"], direct_mode=direct)))[0] for direct in (False, True)]

# The sun moved after build(): which sun the next image sees (OptiX copies set_emitter's sun at build()).
def sun_seen(after):
    late, moved, kept = (outcome(lambda: run("image", **arguments)) for arguments in (
        dict(built=after), dict(settings=lambda s: s.set_emitter(0, [1.0, 0.0, 1.0], 2)), {}))
    return "the new sun" if late == moved else "the last build's sun" if late == kept else late
rows["the sun set after build()"] = sun_seen(lambda s: s.set_emitter(0, [1.0, 0.0, 1.0], 2))
rows["the sun moved after build()"] = sun_seen(lambda s: s.update_emitter_direction([1.0, 0.0, 1.0]))
rows["the sun set after build(), then built again"] = sun_seen(
    lambda s: (s.set_emitter(0, [1.0, 0.0, 1.0], 2), s.build_reuse_geometry()))
TEXTURE = dict(width=2, height=2, channels=1, values=np.full(4, 0.5, np.float32), wavelengths=np.float32([550.0]),
               outside_spectral_value=0.0)
rows["texture enumerations outside their tables"] = outcome(lambda: [
    new_scene().add_texture2d(mapping=7, filter=0, wrap=0, **TEXTURE),
    new_scene().add_texture2d(mapping=0, filter=9, wrap=0, **TEXTURE),
    new_scene().add_texture2d(mapping=0, filter=0, wrap=5, **TEXTURE)])

# ... and then refused by every run that reads the ground's reflectance through such a texture, also where the
# host's requirements list the value (no program covers it); the four-component classification reads no material.
def textured(mapping=0, filter=0, wrap=0):
    def bind(s):
        s.bind_material_texture(0, 1, s.add_texture2d(mapping=mapping, filter=filter, wrap=wrap, **TEXTURE), 1, 0.0)
    return dict(settings=bind, requirements=dict(profile="sampled", value_types=1 << 1, representations=1 << 0,
                                                 quantities=1 << 1, mappings=1 << mapping, filters=1 << filter,
                                                 wraps=1 << wrap))
for name in ("image", "forward", "flux", "lidar", "multiband", "leaf"):
    rows[f"{name}: a ground textured by mapping 7"] = outcome(lambda: run(name, **textured(mapping=7)))
for label, enumeration in (("filter 9", dict(filter=9)), ("wrap 5", dict(wrap=5))):
    rows[f"image: a ground textured by {label}"] = outcome(lambda: run("image", **textured(**enumeration)))
rows["four: a ground textured by mapping 7"] = same(lambda: run("four", **textured(mapping=7)), lambda: run("four"))
rows["a world x, y texture of wrap 5"] = outcome(
    lambda: new_scene().add_texture2d(mapping=1, filter=0, wrap=5, **TEXTURE))

# A scene not built, and one without a sensor, are refused naming the call to make, but where a run answers them.
for name in CALLS:
    rows[f"{name}: a scene not built"] = outcome(lambda: call(name, scene(turbid=name == "leaf", build=False),
                                                              **CALLS[name]))
for name in ("four", "flux"):
    rows[f"{name}: no sensor and no tile"] = outcome(lambda: digest(call(name, scene(sensor=False), **CALLS[name])))
# OptiX's forward run takes a 30 m square then.
rows["forward: no sensor and no tile"] = same(lambda: run("forward", sensor=False), lambda: run(
    "forward", settings=lambda s: s.set_sensor(0, 2, 2, 30.0, 30.0, CAMERA)))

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
COVERAGE = ["RuntimeError", "Field program requirement mismatch: selected artifact coverage is missing an exact "
                            "requirement. No fallback was performed."]
# What to call when the run maps an area and has none.
AREA = ("; give the scene a tile (set_repetitive) or the sensor an orthographic extent (set_sensor's ortho_w and "
        "ortho_h)")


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
    "a non-finite temperature": ["ok", 0],
    **{f"{name}: a ground at 300 K emits": ["ok", True] for name in ("image", "balance")},
    **{f"image: a ground of temperature {label}": OK for label in (
        "NaN", "infinite", "-300 K", "2**63 K", "300 K, NaN sunlit and shaded", "300 K, infinite shaded")},
    **{f"balance: a ground of temperature {label}": OK for label in (
        "NaN", "infinite", "-300 K", "2**63 K", "300 K, NaN and infinite sunlit and shaded")},
    **{f"{name}: published temperatures of 300 K emit": ["ok", True] for name in ("image", "balance", "leaf")},
    **{f"{name}: published temperatures of 2**63 K": OK for name in ("image", "balance", "leaf")},
    **{f"{name}: published temperatures of 1e9 K, the hottest that emits": OK for name in ("image", "balance")},
    **dict.fromkeys(["emitter type 7", "a tile crossed -2 times", "a tile of width -2"], OK),
    **{f"{name}: a {sky} sky at -5": ["ok", [True, True]]
       for name in ("image", "forward", "flux") for sky in ("uniform", "directional", "Hosek-Wilkie")},
    **{f"{name}: tiles of no size": OK for name in ("image", "forward", "flux", "lidar", "four", "multiband", "leaf")},
    "image: a trilinear texture under tiles of no size": OK,
    "no bands": ["ok", None],
    "image: built again after clear_for_reuse() without set_num_bands": ["ok", [2, 2, 0]],
    "LiDAR: built again after clear_for_reuse() without set_num_bands": ["ValueError", "ok"],
    **dict.fromkeys(["the sun set after build()", "the sun moved after build()",
                     "the sun set after build(), then built again"], "the new sun"),
    "texture enumerations outside their tables": ["ok", [0, 0, 0]],
    **{f"{name}: a ground textured by mapping 7": COVERAGE
       for name in ("image", "forward", "flux", "lidar", "multiband", "leaf")},
    "image: a ground textured by filter 9": COVERAGE,
    "image: a ground textured by wrap 5": COVERAGE,
    "four: a ground textured by mapping 7": OK,
    "a world x, y texture of wrap 5": ["ValueError", "world-XY textures currently require clamp sampling"],
    "four: no sensor and no tile": ["ok", [["fractions", "0"], ["labels", "0"]]],
    "flux: no sensor and no tile": ["ValueError", "irradiance-map scene extent must be at least the minimum normalized "
                                                  "float" + AREA],
    "forward: no sensor and no tile": ["ValueError", "forward grid extent (the repetition sizes, else the sensor's "
                                                     "orthographic extent) must be positive" + AREA],
    **{f"free path: {label}": OK for label in ("selection 1.5", "selection -0.5", "distance 2", "direction (0, 0, 0)")},
    "free path: distance -0.1": ["ValueError", "distance_sample must be finite and >= 0"],
}
OWN_RULES = {
    # Vulkan's image pass renders registered surfaces alone and its photon passes refuse any material of the scene
    # that is no registered surface.
    "vulkan": {
        "forward: unused materials of type 5, policy 7, optics above 1, past the table": [
            "RuntimeError", "Vulkan radiation field requires a registered surface model"],
        "flux: unused materials of type 5, policy 7, optics above 1, past the table": [
            "RuntimeError", "Vulkan flux requires a registered surface model"],
        "image: a ground of type 5": ["RuntimeError", "Vulkan optical transport does not support this surface property"],
        "forward: no sensor and no tile": ["RuntimeError", "Vulkan radiation-field scene extent is unknown" + AREA],
        "image: built again after clear_for_reuse() without set_num_bands": [
            "ValueError", "Vulkan: number of bands must be positive"],
        "LiDAR: built again after clear_for_reuse() without set_num_bands": ["ValueError", "ValueError"],
    },
    # An OptiX scene needs a band, its four-component classification a sensor; its images trace no ray footprints.
    "optix twin": {
        "no bands": ["ValueError", "num_bands must be positive"],
        "image: built again after clear_for_reuse() without set_num_bands": [
            "RuntimeError", "Field program requirement mismatch: native program key is incomplete. No fallback was "
            "performed. The scene has no bands (as after clear_for_reuse()): call scene.set_num_bands(n) with n >= 1, "
            "then scene.build_reuse_geometry() or scene.build()."],
        "LiDAR: built again after clear_for_reuse() without set_num_bands": ["RuntimeError", "RuntimeError"],
        "four: no sensor and no tile": ["RuntimeError", "simulate_four_component requires a sensor with a positive "
                                                        "image size. Call scene.set_sensor with a width and height of "
                                                        "at least 1 first."],
        "forward: no sensor and no tile": OK,
        "the sun set after build()": "the last build's sun",
        "image: a trilinear texture under tiles of no size": [
            "BackendFeatureUnavailableError", "The OptiX backward programs trace no neighbour rays, so they cannot "
            "filter trilinear textures by the ray footprint; render this scene with the CPU backend."],
    },
}
# Each module's refusal of a scene not built, which names build().
BUILD_FIRST = {
    "embree": {name: ["RuntimeError", "Embree: build the scene before " + what] for name, what in (
        ("image", "simulating an image"), ("forward", "simulating a radiation field"), ("flux", "simulating flux"),
        ("lidar", "LiDAR simulation"), ("four", "four-component classification"), ("balance", "the energy balance"),
        ("multiband", "the energy balance"), ("leaf", "turbid leaf reverse transport"))},
    "vulkan": {name: ["RuntimeError", "Vulkan: build the scene before " + what] for name, what in (
        ("image", "simulating an image"), ("forward", "simulating a radiation field"), ("flux", "simulating flux"),
        ("lidar", "LiDAR simulation"), ("four", "FourComponent classification"),
        ("balance", "energy-balance transport"), ("multiband", "energy-balance transport"),
        ("leaf", "turbid leaf reverse transport"))},
    "optix twin": {name: ["RuntimeError", "Scene not built. Call scene.build() first."]
                   for name in ("image", "forward", "flux", "lidar", "four", "balance", "multiband", "leaf")},
}


@pytest.fixture(scope="module", params=list(PRELUDES))
def module_rows(request):
    return request.param, table_rows(request.param, PRELUDES[request.param] + TABLE, timeout=600)


def test_each_input_gives_its_result_on_every_module(module_rows):
    module, rows = module_rows
    expected = {**EXPECTED, **{f"{name}: a scene not built": refusal for name, refusal in BUILD_FIRST[module].items()},
                **OWN_RULES.get(module, {})}
    assert set(rows) - {"free path: longest distance"} == set(expected)
    wrong = {name: rows[name] for name in expected if rows[name] != expected[name]}
    assert not wrong, (module, wrong)
    # The longest free path: -ln(1e-7) over the total extinction.
    assert rows["free path: longest distance"][0] == "ok"
    assert rows["free path: longest distance"][1] == pytest.approx(-math.log(1e-7), rel=1e-6)


# A tile crossed up to 2**31 - 1 times: a walk through the tiles ends once it is above the scene heading up or below
# it heading down, so every tracing pass of every module gives at that count what it gives at 1000, and each run
# answers within seconds. The scenes: a 4 m tile holding a leaf that transmits, 1.5 m up, beside a 3 m tower, with
# no ground, so that rays leave it downward as well as upward; lit by a sun above or below the horizon; and a 2 m
# tile whose ground covers half of it, under a sun above. Cameras look down on them obliquely from 10 m and up from
# 5 m below (walks that start above and below the scene); the leaf transport's crown fills a 2 m tile.
MANY_CROSSINGS = SCENES + """
import time
TOWER_TABLE = [0.3, 0.0, 1000.0, 0.45, 0.3, 0.35, 20.0]  # 3 to 5: the leaf's reflectances and transmittance
UP_SUN, LOW_SUN = [0.3, 0.2, 0.9], [0.3, 0.2, -0.9]

def quad(x0, x1, y0, y1, z, normal=(0, 0, 1)):
    return np.float32([[x0, y0, z], [x1, y0, z], [x1, y1, z], [x0, y1, z]]), np.float32([normal] * 4)

def tower(lo, hi):
    # Six outward faces of four vertices each.
    (x0, y0, z0), (x1, y1, z1) = lo, hi
    faces = [([[x0, y0, z0], [x0, y1, z0], [x1, y1, z0], [x1, y0, z0]], [0, 0, -1]),
             ([[x0, y0, z1], [x1, y0, z1], [x1, y1, z1], [x0, y1, z1]], [0, 0, 1]),
             ([[x0, y0, z0], [x1, y0, z0], [x1, y0, z1], [x0, y0, z1]], [0, -1, 0]),
             ([[x0, y1, z0], [x0, y1, z1], [x1, y1, z1], [x1, y1, z0]], [0, 1, 0]),
             ([[x0, y0, z0], [x0, y0, z1], [x0, y1, z1], [x0, y1, z0]], [-1, 0, 0]),
             ([[x1, y0, z0], [x1, y1, z0], [x1, y1, z1], [x1, y0, z1]], [1, 0, 0])]
    return (np.float32([p for points, _ in faces for p in points]),
            np.float32([n for _, n in faces for _ in range(4)]),
            [[4 * k + a, 4 * k + b, 4 * k + c] for k in range(6) for a, b, c in ((0, 1, 2), (0, 2, 3))])

def camera(position, view):
    # Orthographic, at `position`, looking along `view`.
    back = -np.float64(view) / np.linalg.norm(view)
    right = np.cross([0.0, 1.0, 0.0], back)
    right /= np.linalg.norm(right)
    m = np.eye(4)
    m[:3, 0], m[:3, 1], m[:3, 2], m[:3, 3] = right, np.cross(back, right), back, position
    return np.float32(m.ravel())

def tiled(layout, count, sun, height=10.0):
    s = new_scene()
    s.set_num_bands(1)
    s.upload_spectral_params(TOWER_TABLE)
    s.set_thermal_mode(False, [550.0])
    s.add_material(14, 0, [], 0, "surface.lambertian")
    s.add_material(14, 3, [], 0, "surface.diffuse_transmitter")
    if layout == "leaf and tower":
        tile = 4.0
        s.set_measurement_plane(3.5)  # the photons start above it
        s.add_instance(s.add_mesh(*quad(1, 3, 1, 3, 1.5), SQUARE, 1), 0, 0, 0)
        s.add_instance(s.add_mesh(*tower((0.5, 0.5, 0.0), (1.0, 1.0, 3.0)), 0), 0, 0, 0)
    else:
        tile = 2.0
        s.add_instance(s.add_mesh(*quad(0, 1, 0, 2, 0), SQUARE, 0), 0, 0, 0)
    s.set_emitter(0, sun, 2)
    s.set_sky(6)
    view = (0.3, 0.2, -1.0) if height > 0 else (0.3, 0.2, 1.0)
    s.set_sensor(0, 4, 4, tile, tile, camera((tile / 2, tile / 2, height), view))
    s.set_repetitive(count, tile, tile)
    set_field_program_requirements(s)
    s.build()
    return s

# The microwave rays of Vulkan's wavefront run: onto the leaf from above and from below the scene, and from within
# it out of its top and its bottom.
NODES = np.linspace(0.0, 1.0, 3).astype(np.float32)
MW_SOIL = np.float32([0.515, 0.134, 0.1, 0.0, 0.0, 0.0, 0.0, 300.0, 290.0, 1.0, 0.01, 0.0])
def microwave_rays(active):
    tables = {mode: m._evaluate_microwave_soil(1.4e9, MW_SOIL, NODES, active=mode).ravel() for mode in (False, True)}
    o = np.float32([[-0.55, 0.3, 10, 0], [0.05, 0.7, -5, 0], [2, 2, 2, 0], [2, 2, 1, 0]])
    d = np.float32([[0.3, 0.2, -1, 0], [0.3, 0.2, 1, 0], [0.6, 0.1, 0.2, 0], [0.6, 0.1, -0.2, 0]])
    return dict(active_mode=active, max_depth=2, air_temperature=290.0, atmosphere_tau=0.0, soil_count=2,
                vegetation_count=0, trunk_count=0, response_table_size=3, origins=o, directions=d,
                material_map=np.int32([0, 1]), passive_soil_table=np.tile(tables[False], 2),
                active_soil_table=np.tile(tables[True], 2), smooth_soil_table=np.zeros(12, np.float32),
                vegetation_parameters=np.zeros(0, np.float32), trunk_parameters=np.zeros(0, np.float32),
                trunk_response_table=np.zeros(0, np.float32), trunk_dihedral_scattering=np.zeros(0, np.float32),
                dihedral_ground_table=np.zeros(12, np.float32), lut_info=np.zeros(0, np.uint32),
                mueller_lut=np.zeros(0, np.float32), cosine_cdf=np.zeros(0, np.float32),
                azimuth_cdf=np.zeros(0, np.float32))

MW_SOILS = np.float32([MW_SOIL, MW_SOIL])
BALANCE = dict(n_samples=8, sun_irradiance=1000.0, sky_diffuse_radiance=20.0, sky_lw_radiance=0.0, two_sided=True)
MULTIBAND = dict(n_bands=1, n_samples=4, sun_irradiance=np.float32([1000]), sky_diffuse_radiance=np.float32([20]),
                 two_sided=True)
def runs(sun):
    towards = dict(zip(("sun_dir_x", "sun_dir_y", "sun_dir_z"), sun))
    return {
        "image": dict(spp=2, max_depth=4),
        "brf": dict(directions=np.float32([0.3, 0.2, 0.9]), num_photons=16 * 1024, max_depth=2),
        "forward": dict(nx=2, ny=2, layer_heights=np.float32([-1, 4]), num_photons=400, num_bands=1, prob_sun=0.5,
                        **({} if ENTRIES["forward"] == "simulate_forward_radiation" else
                           dict(brf_directions=np.float32([0.3, 0.2, 0.9]), num_brf_dirs=1))),
        "flux": dict(nx=2, ny=2, num_photons=400, num_bands=1, prob_sun=0.5),
        "lidar": dict(pulse_origins=np.float32([0.7, 0.7, 10, 0.7, 0.7, -5]),
                      pulse_directions=np.float32([0, 0, -1, 0, 0, 1]),
                      pulse_times=np.zeros(2), num_pulses=2, beam_samples_per_dim=1),  # waveforms in one order
        "four": dict(num_samples=4),
        "balance": dict(band_type=0, **BALANCE, **towards),
        "multiband": dict(**MULTIBAND, **towards),
        "leaf": dict(LEAF, **towards),
        "microwave": dict(spp=2, mw_soil_params=MW_SOILS, material_map=np.int32([0, 1])),
        "active microwave": dict(spp=2, mw_soil_params=MW_SOILS, material_map=np.int32([0, 1])),
        "microwave rays": microwave_rays(sun[2] > 0) if "microwave rays" in ENTRIES else None,
    }

BUILT = {}  # the passes share the scenes
def built(layout, count, sun, height):
    key = (layout, count, tuple(sun), height)
    if key not in BUILT:
        BUILT[key] = (scene(turbid=True, settings=lambda s: (s.set_repetitive(count, 2.0, 2.0),
                                                             s.set_emitter(0, sun, 2)))
                      if layout == "crown" else tiled(layout, count, sun, height))
    return BUILT[key]

def crossed(name, layout, sun, height):
    def run(count):
        s = built(layout, count, sun, height)
        if name in ("microwave", "active microwave"):  # OptiX's streams go on from call to call
            globals()["simulator"] = to.Simulator(context, folder)
        started = time.monotonic()
        return digest(call(name, s, **runs(sun)[name])), time.monotonic() - started
    reference = outcome(lambda: run(1000))
    got = outcome(lambda: run(2**31 - 1))
    if got[0] != "ok" or reference[0] != "ok":
        return got if got[0] != "ok" else reference
    return ["ok", got[1][0] == reference[1][0], got[1][1] < 20.0]

rows = {}
def add(label, *crossing):
    # Each pass and scene is a row of its own time limit: a walk that never ends names them.
    row(label)
    rows[label] = crossed(*crossing)
for name in ENTRIES:
    lit = "microwave" not in name
    if name == "leaf":
        add("leaf: a crown, sun above", name, "crown", UP_SUN, 10.0)
        add("leaf: a crown, sun below the horizon", name, "crown", LOW_SUN, 10.0)
        continue
    add(f"{name}: a leaf and a tower", name, "leaf and tower", UP_SUN, 10.0)
    if lit:
        add(f"{name}: a leaf and a tower, sun below the horizon", name, "leaf and tower", LOW_SUN, 10.0)
    add(f"{name}: a partial ground", name, "partial ground", UP_SUN, 10.0)
    if name in ("image", "four", "microwave", "active microwave"):
        add(f"{name}: a leaf and a tower seen from below", name, "leaf and tower", UP_SUN, -5.0)
print(json.dumps(rows))
print("ok")
"""


@pytest.mark.parametrize("module", list(PRELUDES))
def test_a_huge_tile_count_ends_every_walk_that_leaves_the_scene(module):
    rows = table_rows(module, PRELUDES[module] + MANY_CROSSINGS, by_row=True)
    assert rows and all(row == ["ok", True, True] for row in rows.values()), rows
