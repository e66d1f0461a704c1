"""Scene inputs that have a meaning of their own are taken on every module and read for that meaning: materials
stored as passed (an unknown type or energy policy, parameters nothing reads) that stop a run only where it reads
them and would give not-a-number, temperatures of 0 K or below and NaN, which emit nothing where read, and those
above the hottest that emits, which the runs that read them refuse, light in the spectral table that the runs read
as stored (a negative sun or uniform sky, refused) or that gives no negative radiance (a directional or Hosek-Wilkie
sky), setters whose values mean "none" (a negative sky offset, tile, count) or are kept as passed (the emitter type,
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
from planck import planck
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
# shaded, where both are above 0), the energy balance [2] alone; one of 0 K or below, or NaN, emits nothing, and one
# above the hottest that emits (1e9 K), infinity included, is refused by the run that reads it. The balance's ground
# and roof, of the same material, see each other's emission.
thermal = lambda s: s.set_thermal_mode(True, [10000.0])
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
# rule in every pass that reads them (one above 1e9 K refused): the thermal image, the longwave balance and the leaf
# transport in thermal mode, whose surfaces, given no instance radiance, emit by them. One scene per pass, its
# temperatures published again for each value (the Vulkan pipelines are made once).
PUBLISHED = {"image": dict(ground=(14, 0, [0.0, 0.0, 300.0], 0, "surface.lambertian"), settings=thermal,
                       requirements=dict(workflow="thermal_surface")),
             "balance": dict(roof=True), "leaf": dict(turbid=True)}
LEAF_LONGWAVE = dict(thermal_mode=True, instance_lw_radiance=np.float32([0, 0]))
published_scenes = {}
def published(name, t, longwave=LEAF_LONGWAVE):
    if name not in published_scenes:
        published_scenes[name] = scene(**PUBLISHED[name])
    s = published_scenes[name]
    s.set_primitive_temperatures(np.full(s.n_primitives(), t, np.float32) if np.isscalar(t) else np.float32(t))
    return digest(call(name, s, **{**CALLS[name], **(longwave if name == "leaf" else {})}))
for name in PUBLISHED:
    rows[f"{name}: published temperatures of 300 K emit"] = outcome(lambda: published(name, 300.0) != published(
        name, 0.0))
    rows[f"{name}: published temperatures of 2**63 K"] = same(lambda: published(name, 2.0**63),
                                                              lambda: published(name, 0.0))
# A leaf transport surface of an instance whose radiance is above 0 emits that and reads no temperature: published
# temperatures of 2e9 K there give what 300 K gives, on every instance (the ground, primitives 0 and 1, and the crown)
# and on the crown alone; the ground's own are still read where its instance has none.
ground_and_crown = lambda ground, crown: [ground] * 2 + [crown] * 12
for label, t, longwave in [("every instance's", 2e9, [300, 300]),
                           ("the crown's", ground_and_crown(300.0, 2e9), [0, 300]),
                           ("the ground's without its own", ground_and_crown(2e9, 300.0), [0, 300])]:
    own = dict(thermal_mode=True, instance_lw_radiance=np.float32(longwave))
    rows[f"leaf: published temperatures of 2e9 K under {label} radiance"] = same(
        lambda: published("leaf", t, own), lambda: published("leaf", 300.0, own))
# Temperatures published for the scene's first two primitives, then a plate of two more and a new build: each pass
# reads the published ones where they were published and gives the plate what it takes with none published (its
# material's 300 K; in the leaf transport no emission at all, as 0 K, and its instance's emissivity), which the same
# values published again for all four give: [that result equals the grown scene's, it differs from none published, what the getter returns]. The
# image looks down on the ground and the plate beside it, the balance's plate faces the ground from 1 m above, the
# leaf's lies over its crown.
WARM = (14, 0, [0.0, 0.0, 300.0], 0, "surface.lambertian")
WIDE = np.float32([1, 0, 0, 2, 0, 1, 0, 1, 0, 0, 1, 10, 0, 0, 0, 1])  # over x in [0, 4]
PLATES = {"image": (GROUND + np.float32([2, 0, 0]), UP, SQUARE, 300.0),
          "balance": (GROUND + np.float32([0, 0, 1]), -UP, [[0, 2, 1], [0, 3, 2]], 300.0),
          "leaf": (GROUND + np.float32([0, 0, 3]), -UP, [[0, 2, 1], [0, 3, 2]], 0.0)}
GROWN = {"image": dict(ground=WARM, settings=lambda s: (thermal(s), s.set_sensor(0, 4, 2, 4.0, 2.0, WIDE)),
                       requirements=dict(workflow="thermal_surface")),
         "balance": dict(ground=WARM), "leaf": dict(turbid=True)}
def grown(name):
    s = scene(**GROWN[name])
    published = np.full(s.n_primitives(), 350.0, np.float32)
    s.set_primitive_temperatures(published)
    if name == "leaf":  # and emissivities, which the plate takes from its instance, 0.9
        s.set_primitive_emissivities(np.full(s.n_primitives(), 0.5, np.float32))
    vertices, normals, triangles, plate_temperature = PLATES[name]
    s.add_instance(s.add_mesh(vertices, normals, triangles, 0), 0, 0, 0)
    s.build()
    instances = np.zeros(s.num_instances(), np.float32)
    arguments = {**CALLS[name], **(dict(thermal_mode=True, instance_lw_radiance=instances,
                                        instance_emissivity=instances + 0.9, rays_per_sample=256)
                                   if name == "leaf" else {})}
    after_growth = digest(call(name, s, **arguments))
    getter = s.get_primitive_temperatures().tolist() == published.tolist()
    s.set_primitive_temperatures(np.append(published, [plate_temperature] * 2).astype(np.float32))
    if name == "leaf":
        s.set_primitive_emissivities(np.float32([0.5] * (s.n_primitives() - 2) + [0.9] * 2))
    again = digest(call(name, s, **arguments))
    s.clear_primitive_temperatures()
    return [after_growth == again, again != digest(call(name, s, **arguments)), getter]
for name in GROWN:
    rows[f"{name}: temperatures published before the scene grew"] = outcome(lambda: grown(name))

# Setters whose values mean "none" or are kept as passed.
def image_with(settings):
    return run("image", settings=settings)

rows["emitter type 7"] = same(lambda: image_with(lambda s: s.set_emitter(7, [0.0, 0.0, 1.0], 2)),
                              lambda: image_with(lambda s: None))
# A sky at a negative offset is no sky: every pass that reads the scene's sky gives under a sky at -5 the result of no
# sky, which a -5 read as any offset could not give: the image that of a sky of zero radiance, the photon passes (half
# their photons from the sky) that of a scene never given a sky. A photon pass draws each photon's source wherever a
# sky is set, at prob_sun 1 too, so a set sky that sends no photon would lead them along other paths to the same sum.
# A sky of 20 changes the result where the pass draws from it. The table adds a directional sky of 0, one of 20 and
# a parametric sky of each.
SKY_TABLE = TABLE + [0.0] * 512 + [20.0] * 512 + [0.0] * 10 + [0.0] * 9 + [20.0]
SKIES = {"uniform": (lambda s, k: s.set_sky(k), 1, 6),
         "directional": (lambda s, k: (s.set_sky(-1), s.set_directional_sky(k)), 7, 519),
         "Hosek-Wilkie": (lambda s, k: s.set_hw_sky(k, 0.0, 0.0, 1.0), 1031, 1041)}
def under_skies(name, select, dark, lit):
    # One scene, its sky set again for each offset and built again: [the -5 run equals the no-sky one, the sky is
    # seen].
    sky_table = lambda s: s.upload_spectral_params(SKY_TABLE)
    s = scene(settings=sky_table)
    def under(offset, **arguments):
        select(s, offset)
        s.build()
        return digest(call(name, s, **CALLS[name], **arguments))
    if name == "image":
        none = under(dark)
        return [under(-5) == none, under(lit) != none]
    none = digest(call(name, scene(settings=sky_table), **CALLS[name], prob_sun=0.5))
    return [under(-5, prob_sun=0.5) == none, under(lit, prob_sun=0.5) != none]
for name in ("image", "forward", "flux"):
    for label, (select, dark, lit) in SKIES.items():
        rows[f"{name}: a {label} sky at -5"] = outcome(lambda: under_skies(name, select, dark, lit))
# Negative light in the table. The sun and a uniform sky are read as stored: every run that reads one refuses it,
# the multiband balance where its request gives no sky; a directional or Hosek-Wilkie sky gives no negative radiance,
# so under one of -20 every run gives what it gives under one of 0. The four-component classification (the sun's
# direction alone), LiDAR and the multiband balance lit by its request read none of them, so each gives its result
# under a sun of 1000 and a sky of 20. Past TABLE: 7 a sun of -1000, 8 a uniform sky of -20, 9 and 521 directional
# skies of -20 and 0, 1033 and 1043 Hosek-Wilkie skies of zenith radiance -20 and 0.
LIGHT_TABLE = (TABLE + [-1000.0, -20.0] + [-20.0] * 512 + [0.0] * 512 + [0.0] * 9 + [-20.0] + [0.0] * 10)
LIGHTS = {"sun": (lambda s, k: s.set_emitter(0, [0.0, 0.0, 1.0], k), 7, 2),
          "uniform sky": (lambda s, k: s.set_sky(k), 8, 6),
          "directional sky": (lambda s, k: s.set_directional_sky(k), 9, 521),
          "Hosek-Wilkie sky": (lambda s, k: s.set_hw_sky(k, 0.0, 0.0, 1.0), 1033, 1043)}
VIEW = np.float32([0.3, 0.2, 0.9])
LIGHT_CALLS = {
    "image": ("image", CALLS["image"]),
    # OptiX's BRF is its forward run's.
    "BRF": ("brf", dict(directions=VIEW, num_photons=4096, max_depth=2)) if "brf" in ENTRIES else
           ("forward", dict(CALLS["forward"], prob_sun=0.5, brf_directions=VIEW, num_brf_dirs=1)),
    "forward": ("forward", dict(CALLS["forward"], prob_sun=0.5)),
    "flux": ("flux", dict(CALLS["flux"], prob_sun=0.5)),
    "four": ("four", CALLS["four"]),
    "lidar": ("lidar", CALLS["lidar"]),
    "multiband": ("multiband", CALLS["multiband"]),
    "multiband without a sky": ("multiband", dict(CALLS["multiband"], sky_diffuse_radiance=None)),
}
lit_scene = scene(settings=lambda s: (s.upload_spectral_params(LIGHT_TABLE), s.set_sky(6)))
def lit(select, offset, name):
    select(lit_scene, offset)
    lit_scene.build()
    entry, arguments = LIGHT_CALLS[name]
    return digest(call(entry, lit_scene, **arguments))
for light, (select, bad, control) in LIGHTS.items():
    for name in LIGHT_CALLS:
        rows[f"{name}: a {light} of negative values"] = same(lambda: lit(select, bad, name),
                                                             lambda: lit(select, control, name))
    select(lit_scene, control)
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

# What runs on a scene cleared by clear_for_reuse(): the four-component classification and the single-band energy
# balance on the scene not built again, built again without requirements and built again without set_num_bands. Each
# gives the kind of its refusal, or ["ok", True] where its numbers are those of the scene set up so from the start (a
# ground at 300 K under a roof, whose faces absorb each other's emission), else its numbers.
WARM_ROOF = dict(ground=(14, 0, [0.0, 0.0, 300.0], 0, "surface.lambertian"), roof=True, settings=thermal)
def cleared(s, state):
    s.clear_for_reuse()
    if state == "not built again":
        return
    if state != "without set_num_bands":
        s.set_num_bands(1)
    s.upload_spectral_params(TABLE)
    thermal(s)
    s.add_material(*WARM_ROOF["ground"])
    s.set_emitter(0, [0.0, 0.0, 1.0], 2)
    if state != "without requirements":
        set_field_program_requirements(s)
    s.build_reuse_geometry()
def after_clear(name, state):
    got = same(lambda: digest(call(name, scene(**WARM_ROOF, built=lambda s: cleared(s, state)), **CALLS[name])),
               lambda: run(name, **WARM_ROOF))
    return got if got[0] == "ok" else got[0]
rows["four-component and single-band balance after clear_for_reuse()"] = {
    state: [after_clear(name, state) for name in ("four", "balance")]
    for state in ("not built again", "without requirements", "without set_num_bands")}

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


def too_hot(what, value):
    """The refusal of a temperature above the hottest that emits."""
    return ["ValueError", f"{what} is {value} K, above 1e+09 K, the hottest temperature that emits"]


GROUND = "material 0 temperature (scalar_params[2])"
# Negative light: the runs that read the sun or the uniform sky refuse it.
LIGHT_NAMES = ("image", "BRF", "forward", "flux", "four", "lidar", "multiband", "multiband without a sky")
SUN_READERS = ("image", "BRF", "forward", "flux")
NEGATIVE = "in the spectral table must be finite and >= 0 (entry 0 is "
NEGATIVE_SUN = ["ValueError", "sun irradiance " + NEGATIVE + "-1000)"]
NEGATIVE_SKY = ["ValueError", "uniform sky radiance " + NEGATIVE + "-20)"]
LIGHT_KINDS = ("sun", "uniform sky", "directional sky", "Hosek-Wilkie sky")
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
    **{f"{name}: a ground of temperature {label}": OK for name in ("image", "balance") for label in ("NaN", "-300 K")},
    **{f"{name}: a ground of temperature {label}": too_hot(GROUND, value) for name in ("image", "balance")
       for label, value in (("infinite", "inf"), ("2**63 K", "9.22337204e+18"))},
    "image: a ground of temperature 300 K, NaN sunlit and shaded": OK,
    "image: a ground of temperature 300 K, infinite shaded": too_hot("material 0 shaded temperature (scalar_params[4])",
                                                                     "inf"),
    "balance: a ground of temperature 300 K, NaN and infinite sunlit and shaded": OK,
    **{f"{name}: published temperatures of 300 K emit": ["ok", True] for name in ("image", "balance", "leaf")},
    **{f"{name}: published temperatures of 2**63 K": too_hot("published temperature of primitive 0", "9.22337204e+18")
       for name in ("image", "balance", "leaf")},
    **{f"leaf: published temperatures of 2e9 K under {label} radiance": OK
       for label in ("every instance's", "the crown's")},
    "leaf: published temperatures of 2e9 K under the ground's without its own radiance": too_hot(
        "published temperature of primitive 0", "2e+09"),
    **{f"{name}: temperatures published before the scene grew": ["ok", [True, True, True]]
       for name in ("image", "balance", "leaf")},
    **dict.fromkeys(["emitter type 7", "a tile crossed -2 times", "a tile of width -2"], OK),
    **{f"{name}: a {sky} sky at -5": ["ok", [True, True]]
       for name in ("image", "forward", "flux") for sky in ("uniform", "directional", "Hosek-Wilkie")},
    **{f"{name}: a sun of negative values": NEGATIVE_SUN if name in SUN_READERS else OK for name in LIGHT_NAMES},
    **{f"{name}: a uniform sky of negative values": NEGATIVE_SKY if name in SUN_READERS + ("multiband without a sky",)
       else OK for name in LIGHT_NAMES},
    **{f"{name}: a {sky} of negative values": OK for name in LIGHT_NAMES for sky in LIGHT_KINDS[2:]},
    **{f"{name}: tiles of no size": OK for name in ("image", "forward", "flux", "lidar", "four", "multiband", "leaf")},
    "image: a trilinear texture under tiles of no size": OK,
    "no bands": ["ok", None],
    "image: built again after clear_for_reuse() without set_num_bands": ["ok", [2, 2, 0]],
    "LiDAR: built again after clear_for_reuse() without set_num_bands": ["ValueError", "ok"],
    # The CPU scene stays built with no sun (every pixel shaded leaf, label 4) and no material (nothing emits).
    "four-component and single-band balance after clear_for_reuse()": {
        "not built again": [["ok", [["fractions", "4 3 3 4"], ["labels", "16 12 12"]]], ["ok", ["0 0", "0 0"]]],
        "without requirements": [OK, OK], "without set_num_bands": [OK, OK]},
    **dict.fromkeys(["the sun set after build()", "the sun moved after build()",
                     "the sun set after build(), then built again"], "the new sun"),
    "texture enumerations outside their tables": ["ok", [0, 0, 0]],
    **{f"{name}: a ground textured by mapping 7": COVERAGE
       for name in ("image", "forward", "flux", "lidar", "multiband", "leaf")},
    "image: a ground textured by filter 9": COVERAGE,
    "image: a ground textured by wrap 5": COVERAGE,
    "four: a ground textured by mapping 7": OK,
    "a world x, y texture of wrap 5": ["ValueError", "world-XY textures currently require clamp sampling"],
    "four: no sensor and no tile": ["ok", [["fractions", "0 0"], ["labels", "0"]]],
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
            "RuntimeError", "Vulkan radiation field requires a registered surface model (material 1, material type 5)"],
        "flux: unused materials of type 5, policy 7, optics above 1, past the table": [
            "RuntimeError", "Vulkan flux requires a registered surface model (material 1, material type 5)"],
        "image: a ground of type 5": ["RuntimeError", "Vulkan optical transport does not support this surface property "
                                                      "(mesh 0, material id 0, material type 5)"],
        "forward: no sensor and no tile": ["RuntimeError", "Vulkan radiation-field scene extent is unknown" + AREA],
        "image: built again after clear_for_reuse() without set_num_bands": [
            "ValueError", "Vulkan: number of bands must be positive (scene bands 0): call scene.set_num_bands(n) with "
                          "n >= 1 first"],
        "LiDAR: built again after clear_for_reuse() without set_num_bands": ["ValueError", "ValueError"],
        # Its scene is not built until built again, and its single-band balance needs requirements.
        "four-component and single-band balance after clear_for_reuse()": {
            "not built again": ["RuntimeError", "RuntimeError"], "without requirements": [OK, "RuntimeError"],
            "without set_num_bands": [OK, OK]},
        # Its multiband balance requires a sky of the request's.
        **{f"multiband without a sky: a {light} of negative values": [
            "ValueError", "Vulkan energy balance sun and sky arrays must match n_bands (n_bands 1, sun values 1, sky "
            "values 0)"] for light in LIGHT_KINDS},
        # Its energy balance packs one temperature per primitive of the scene and refuses the values published for
        # fewer, until they are published again for all (its image and leaf transport read them as every module).
        "balance: temperatures published before the scene grew": [
            "RuntimeError", "Vulkan primitive temperatures have an invalid length (temperatures 2, n_primitives 4): "
                            "publish one per primitive with set_primitive_temperatures, or "
                            "clear_primitive_temperatures()"],
    },
    # An OptiX scene needs a band, its four-component classification a sensor; its images trace no ray footprints.
    "optix twin": {
        "no bands": ["ValueError", "num_bands must be positive"],
        "image: built again after clear_for_reuse() without set_num_bands": [
            "RuntimeError", "Field program requirement mismatch: native program key is incomplete. No fallback was "
            "performed. The scene has no bands (as after clear_for_reuse()): call scene.set_num_bands(n) with n >= 1, "
            "then scene.build_reuse_geometry() or scene.build()."],
        "LiDAR: built again after clear_for_reuse() without set_num_bands": ["RuntimeError", "RuntimeError"],
        "four-component and single-band balance after clear_for_reuse()": {
            "not built again": ["RuntimeError", "RuntimeError"], "without requirements": [OK, OK],
            "without set_num_bands": [OK, OK]},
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


# Temperatures about the hottest that emits, 1e9 K, in every pass that emits from a scene's temperature: the thermal
# image from a material's temperature, its sunlit temperature, a temperature texture, published temperatures and a
# turbid crown's instance state, the longwave balance from a material's and from published temperatures, the leaf
# transport's surfaces from published ones, a homogeneous medium's source, and, where a module has microwave runs, their
# soils, trunks, vegetation volumes and air (at 0 K and -300 K too). Each value gives the run's total (summed in
# double) or its refusal; 300 K is the reference of the runs whose result is its emission times a factor of the
# scene's. The sun has no irradiance (offset 1) and no sky is set, so emission is all the runs see.
HOT = SCENES + """
TEMPERATURES = {"300 K": 300.0, "1e9 K": 1e9, "the next float": 1000000064.0, "1.5e9 K": 1.5e9, "1e11 K": 1e11,
                "1e12 K": 1e12, "2**63 K": 2.0**63, "infinite": np.inf, "NaN": np.nan}
module = globals().get("m") or globals().get("to")
EMITTING = dict(settings=lambda s: (s.set_thermal_mode(True, [10000.0]), s.set_emitter(0, [0.0, 0.0, 1.0], 1)),
                requirements=dict(workflow="thermal_surface"))
def total(result):
    if isinstance(result, dict):
        return sum(total(v) for k, v in result.items() if k != "_execution")
    if isinstance(result, (list, tuple)):
        return sum(total(v) for v in result)
    return float(np.sum(np.asarray(result, np.float64)))
def image(t, parameters):
    ground = (14, 0, [0.0, 0.0] + [t if p is None else p for p in parameters], 0, "surface.lambertian")
    return total(call("image", scene(ground=ground, **EMITTING), **CALLS["image"])["payload"])
published_scenes = {}
def published(name, t, **arguments):
    if name not in published_scenes:
        published_scenes[name] = {
            "image": lambda: scene(ground=(14, 0, [0.0, 0.0, 300.0], 0, "surface.lambertian"), **EMITTING),
            "balance": lambda: scene(roof=True), "leaf": lambda: scene(turbid=True)}[name]()
    s = published_scenes[name]
    s.set_primitive_temperatures(np.full(s.n_primitives(), t, np.float32))
    result = call(name, s, **{**CALLS[name], **arguments})
    return total(result["payload"] if name == "image" else result)
TEXTURED = dict(ground=(14, 0, [0.0, 0.0, 300.0], 0, "surface.lambertian"), settings=EMITTING["settings"],
                requirements=dict(workflow="thermal_surface", profile="sampled", value_types=1, representations=1,
                                  mappings=2, filters=1, wraps=1, quantities=1 << 5))
textured_scenes = []
def textured(t):
    # A ground of 300 K whose temperature a one-channel texture of four texels at t replaces: one scene, bound
    # again to a texture of each temperature and built again (the Vulkan image's pipelines are made once).
    if not textured_scenes:
        textured_scenes.append(scene(**TEXTURED))
    s = textured_scenes[0]
    texture = s.add_texture2d(2, 2, 1, np.full(4, t, np.float32), np.float32([]), mapping=1, filter=0, wrap=0,
                              outside_spectral_value=-1.0, world_to_texel=[1.0, 0.0, -0.5, 0.0, 1.0, -0.5])
    s.bind_material_texture(0, 5, texture, 0, 0.0)
    s.build()
    return total(call("image", s, **CALLS["image"])["payload"])
crown = scene(turbid=True, crown_normals=True, **EMITTING)
def leaves(t):
    crown.set_instance_turbid_thermal_state(np.float32([300, t]), np.float32([300, t]), np.float32([0.5, 0.5]),
                                            np.float32([1, 1]))
    return total(call("image", crown, **CALLS["image"])["payload"])
PATHS = {
    "image: a ground's temperature": lambda t: image(t, [None]),
    "image: a ground's sunlit temperature": lambda t: image(t, [300.0, None, 300.0]),
    "image: a ground's temperature texture": textured,
    "image: published temperatures": lambda t: published("image", t),
    "image: a crown's leaves": leaves,
    "balance: a ground's temperature": lambda t: total(call("balance", scene(
        ground=(14, 0, [0.0, 0.0, t], 0, "surface.lambertian"), roof=True), **CALLS["balance"])),
    "balance: published temperatures": lambda t: published("balance", t),
    "leaf: published temperatures": lambda t: published("leaf", t, thermal_mode=True,
                                                        instance_lw_radiance=np.float32([0, 0]),
                                                        sun_irradiance=np.float32([0]),
                                                        sky_diffuse_radiance=np.float32([0])),
    "a homogeneous medium's source": lambda t: float(module._compile_homogeneous_spectrum(
        [], [1.0], [0.0], [0.0], [10000.0], t)[0][3]),
}
# The microwave runs, OptiX's images and Vulkan's rays over the surface unit's tables: a soil (the semi-empirical
# model) or a trunk as the ground, the air through an atmosphere of depth 0.5 over a soil that takes no part (at NaN),
# and the crown (material 1) as a vegetation volume that absorbs and does not scatter over such a soil. Each gives the
# brightness of the four pixels (or nadir rays), H plus V.
F = 1.4e9
MW_NODES = np.linspace(0.0, 1.0, 3).astype(np.float32)
mw_soil = lambda t: np.float32([0.515, 0.134, 0.1, 0.0, 0.0, 0.0, 0.0, t, t, 1.0, 0.01, 0.0])
mw_trunk = lambda t: np.float32([0.15, 6.0, 0.8, t, 0.0, 0.0, 1.0])
mw_scenes = {}
def microwave(ground, vegetation=(), air=300.0, tau=0.0):
    # Microwave materials: the ground's soil or trunk, then the crown's vegetation, as both runs number them.
    soils, trunks = ([ground], []) if len(ground) == 12 else ([], [ground])
    plants = [np.float32([1.0, 0.0, t, 0, 0, 0, 0, 0]) for t in vegetation]
    turbid = bool(plants)
    if turbid not in mw_scenes:
        mw_scenes[turbid] = scene(turbid=turbid)
    s, materials = mw_scenes[turbid], np.int32([0, 1][:1 + turbid])
    table = lambda rows, columns: np.float32(rows).reshape(-1, columns)
    if "microwave" in ENTRIES:
        return total(call("microwave", s, spp=2, air_temperature=air, atm_tau=tau, mw_soil_params=table(soils, 12),
                          mw_veg_params=table(plants, 8), mw_trunk_params=table(trunks, 7),
                          material_map=materials)["payload"])
    R = len(MW_NODES)
    S, V, T = len(soils), len(plants), len(trunks)
    unit_rows = lambda unit, records: np.float32([unit(F, x, MW_NODES) for x in records]).ravel()
    rays = call("microwave rays", s, active_mode=False, max_depth=2, air_temperature=air, atmosphere_tau=tau,
                soil_count=S, vegetation_count=V, trunk_count=T, response_table_size=R,
                origins=np.float32([[x, y, 10, 0] for x in (0.5, 1.5) for y in (0.5, 1.5)]),
                directions=np.tile(np.float32([0, 0, -1, 0]), (4, 1)), material_map=materials,
                passive_soil_table=unit_rows(module._evaluate_microwave_soil, soils),
                active_soil_table=np.zeros(4 * R * S, np.float32), smooth_soil_table=np.zeros(2 * R * S, np.float32),
                vegetation_parameters=np.float32(plants).ravel(),
                trunk_parameters=np.float32([np.append(x, 0.0) for x in trunks]).ravel(),
                trunk_response_table=unit_rows(module._evaluate_microwave_trunk, trunks),
                trunk_dihedral_scattering=np.zeros(131584 * T, np.float32),
                dihedral_ground_table=np.zeros(2 * R * S, np.float32), lut_info=np.zeros(8 * (V + T), np.uint32),
                mueller_lut=np.zeros(0, np.float32), cosine_cdf=np.zeros(0, np.float32),
                azimuth_cdf=np.zeros(0, np.float32))
    return total(rays[:, :2])
MICROWAVE = {
    "microwave: a soil's temperature": lambda t: microwave(mw_soil(t)),
    "microwave: a trunk's temperature": lambda t: microwave(mw_trunk(t)),
    "microwave: the air's temperature": lambda t: microwave(mw_soil(np.nan), air=t, tau=0.5),
    "microwave: a vegetation volume's temperature": lambda t: microwave(mw_soil(np.nan), vegetation=[t]),
}
rows = {}
for path, emit in PATHS.items():
    for label, t in TEMPERATURES.items():
        rows[f"{path} at {label}"] = outcome(lambda: emit(t))
if "microwave" in ENTRIES or "microwave rays" in ENTRIES:
    for path, emit in MICROWAVE.items():
        for label, t in dict(TEMPERATURES, **{"0 K": 0.0, "-300 K": -300.0}).items():
            rows[f"{path} at {label}"] = outcome(lambda: emit(t))
# Temperatures no run reads are not checked: each gives what the same scene with 300 K there gives.
def masked(t):
    # The texel at (1.5, 1.5), which a pixel reads, marked invalid: the texture's fallback stands there.
    s = textured_scenes[0]
    texture = s.add_texture2d(2, 2, 1, np.float32([300, 300, 300, t]), np.float32([]), mapping=1, filter=0, wrap=0,
                              outside_spectral_value=-1.0, world_to_texel=[1.0, 0.0, -0.5, 0.0, 1.0, -0.5],
                              validity=np.uint8([1, 1, 1, 0]))
    s.bind_material_texture(0, 5, texture, 0, 0.0)
    s.build()
    return total(call("image", s, **CALLS["image"])["payload"])
def grown(t):
    # A crown's state set before an instance was added: no run reads it.
    s = scene(turbid=True, crown_normals=True, **EMITTING)
    s.set_instance_turbid_thermal_state(np.float32([300, t]), np.float32([300, t]), np.float32([0.5, 0.5]),
                                        np.float32([1, 1]))
    s.add_instance(0, 10.0, 0.0, 0.0, 1.0)
    s.build()
    return total(call("image", s, **CALLS["image"])["payload"])
for t in (2e9, 1e12):
    rows[f"image: a masked texel at {t}"] = same(lambda: masked(t), lambda: masked(300.0))
    rows[f"image: a crown's state from before the scene grew at {t}"] = same(lambda: grown(t), lambda: grown(300.0))
print(json.dumps(rows))
print("ok")
"""


# What each path gives at a temperature: the factor of its result over the one at 300 K (or, for the ground seen
# whole and the medium, its result): the Planck radiance at 10 um times the emissivity 0.3 of the ground over four
# pixels, the fourth power of the temperature in the balances and the leaf transport.
def ground_image(t):
    return 4 * 0.3 * planck(10000.0, t)


def fourth_power(t):
    return (t / 300.0) ** 4


EMISSION = {
    "image: a ground's temperature": ground_image,
    "image: a ground's sunlit temperature": ground_image,
    "image: a ground's temperature texture": ground_image,
    "image: published temperatures": ground_image,
    "image: a crown's leaves": lambda t: planck(10000.0, t) / planck(10000.0, 300.0),
    "balance: a ground's temperature": fourth_power,
    "balance: published temperatures": fourth_power,
    "leaf: published temperatures": fourth_power,
    "a homogeneous medium's source": lambda t: planck(10000.0, t),
}
RELATIVE = ("image: a crown's leaves", "balance: a ground's temperature", "balance: published temperatures",
            "leaf: published temperatures")
HOTTER = {"the next float": "1.00000006e+09", "1.5e9 K": "1.5e+09", "1e11 K": "9.9999998e+10",
          "1e12 K": "9.99999996e+11", "2**63 K": "9.22337204e+18", "infinite": "inf"}
# The element each path names, and where its setter or request refuses a value before a run can read it.
ELEMENTS = {
    "image: a ground's temperature": GROUND,
    "image: a ground's sunlit temperature": "material 0 sunlit temperature (scalar_params[3])",
    "image: a ground's temperature texture": "material 0 temperature (texture {texture}, value 0)",
    "image: published temperatures": "published temperature of primitive 0",
    "image: a crown's leaves": "instance 1 sunlit temperature (set_instance_turbid_thermal_state)",
    "balance: a ground's temperature": GROUND,
    "balance: published temperatures": "published temperature of primitive 0",
    "leaf: published temperatures": "published temperature of primitive 0",
    "a homogeneous medium's source": "homogeneous medium temperature_k",
}
# The texture of each temperature, added in the table's order.
TEXTURES = {label: k for k, label in enumerate(["300 K", "1e9 K", *HOTTER, "NaN"])}
PUBLISHED = ("image: published temperatures", "balance: published temperatures", "leaf: published temperatures")


@pytest.mark.parametrize("module", list(PRELUDES))
def test_every_emission_path_emits_up_to_the_hottest_temperature_and_refuses_past_it(module):
    rows = table_rows(module, PRELUDES[module] + HOT, timeout=600)
    for path, emission in EMISSION.items():
        got = {label: rows.pop(f"{path} at {label}") for label in ("300 K", "1e9 K", "NaN", *HOTTER)}
        # At the hottest that emits, the formula's value: finite, not 0.
        assert got["300 K"][0] == got["1e9 K"][0] == "ok", (path, got)
        reference = got["300 K"][1] if path in RELATIVE else 1.0
        assert got["1e9 K"][1] / reference == pytest.approx(emission(1e9), rel=1e-5), path
        if path not in RELATIVE:
            assert got["300 K"][1] == pytest.approx(emission(300.0), rel=1e-5), path
        # Past it, infinity included, the named refusal, but where a setter refuses a value first.
        for label, value in HOTTER.items():
            if label == "infinite" and path in PUBLISHED:
                expected = ["ValueError", "temperatures must be finite and >= 0 (entry 0 is inf)"]
            elif label == "infinite" and path == "a homogeneous medium's source":
                expected = ["ValueError", "invalid homogeneous temperature in native precision"]
            else:
                expected = too_hot(ELEMENTS[path].format(texture=TEXTURES[label]), value)
            assert got[label] == expected, (path, label)
        # NaN is no temperature: it emits nothing (a sunlit temperature of NaN splits nothing: the ground emits
        # at 300 K), where a setter takes it.
        if path in PUBLISHED:
            assert got["NaN"] == ["ValueError", "temperatures must be finite and >= 0 (entry 0 is nan)"], path
        elif path == "a homogeneous medium's source":
            assert got["NaN"] == ["ValueError", "invalid homogeneous temperature in native precision"]
        elif path == "image: a ground's sunlit temperature":
            assert got["NaN"] == got["300 K"], path
        else:
            assert got["NaN"] == ["ok", 0.0], path
    check_microwave_temperatures(module, rows)
    assert rows == {name: ["ok", True] for name in rows}


# The microwave paths: what each names past the hottest that emits (OptiX its run's tables, Vulkan the surface unit's
# records, from which the caller builds its tables, and its own vegetation records), and whether its brightness is
# linear in the temperature (the air's and a vegetation volume's) or, for a soil and a trunk, whose water
# permittivity the models cannot give at 1e9 K, refused there.
MICROWAVE_ELEMENTS = {
    "optix twin": {"soil": ("soil 0 surface temperature (mw_soil_params[0, 7])", "soil 0 (mw_soil_params[0])"),
                   "trunk": ("trunk 0 temperature (mw_trunk_params[0, 3])", "trunk 0 (mw_trunk_params[0])"),
                   "vegetation volume": "vegetation 0 temperature (mw_veg_params[0, 2])"},
    "vulkan": {"soil": ("soil surface temperature (parameters[7])", "soil (parameters)"),
               "trunk": ("trunk temperature (parameters[3])", "trunk (parameters)"),
               "vegetation volume": "vegetation 0 temperature (vegetation_parameters[2])"},
}


def check_microwave_temperatures(module, rows):
    if module not in MICROWAVE_ELEMENTS:  # the CPU module has no microwave run (its unit: test_microwave_unit.py)
        return
    elements = dict(MICROWAVE_ELEMENTS[module], air="air_temperature")
    for kind in ("soil", "trunk", "air", "vegetation volume"):
        path = f"microwave: {'the' if kind == 'air' else 'a'} {kind}'s temperature"
        got = {label: rows.pop(f"{path} at {label}") for label in ("300 K", "1e9 K", "0 K", "-300 K", "NaN", *HOTTER)}
        assert got["300 K"][0] == "ok" and got["300 K"][1] > 0.0, (path, got)
        # 0 K and below and NaN emit nothing: no brightness at all where nothing else is seen.
        assert [got[label] for label in ("0 K", "-300 K", "NaN")] == [["ok", 0.0]] * 3, (path, got)
        if kind in ("soil", "trunk"):
            hot, element = elements[kind]
            what = "its effective temperature" if kind == "soil" else "its temperature"
            assert got["1e9 K"] == ["ValueError", f"{element} has no finite permittivity at {what} of 1e+09 K"]
        else:
            hot = elements[kind]
            assert got["1e9 K"][0] == "ok" and got["1e9 K"][1] / got["300 K"][1] == pytest.approx(1e9 / 300.0,
                                                                                                   rel=1e-5), path
        for label, value in HOTTER.items():
            assert got[label] == too_hot(hot, value), (path, label)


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
