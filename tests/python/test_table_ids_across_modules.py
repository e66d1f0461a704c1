"""An id or offset into a table the passes read (the materials, the material-to-medium map, the microwave material
map, the spectral table through a material's, the sun's and a sky's offset, the instances, the textures) at -1, at the
table's length and at 100000: every pass of every module that reads the table gives the result of its control (the
id -1, or the entry left out: a mesh that names no material is black, but to the passes that read other optics or
refuse it), or the refusal its rules name, and reads nothing past the table. Each row is [the run at -1, at the
length, at 100000], True where it gives the control's result; True alone where all three do. Where a read one entry
too far could find nothing anyway, a real entry lies just past the part the id may name (a microwave map shorter than
the microwave materials, a bright material in the memory just past a material table set up again with fewer), so that
such a read gives another number than the control. (The BRF renders the
image pass once a view; the leaf transport's own ids are rows of leaf_transport_cases.py.) Each module runs the table
in a child process, so that a crash fails the test instead of ending the runner."""

import pytest
from module_tables import SCENE_RUNS, table_rows
from module_tables import SIMULATION_PRELUDES as PRELUDES

# microwave(scene, material_map, active, soils): the sum of a microwave image of the scene over its 2 x 2 pixels, or
# None where the module has no microwave simulation of a scene. The microwave materials: `soils` soils (entries 0 to
# soils - 1) and a vegetation volume (entry `soils`).
MICROWAVE = {
    "embree": "microwave = None\n",
    "vulkan": """
def microwave(s, material_map, active, soils=1):
    nodes = np.float32([0.0, 0.5, 1.0])
    soil = {a: np.tile(m._evaluate_microwave_soil(1.4e9, MW_SOIL, nodes, active=a).ravel(), soils)
            for a in (False, True)}
    empty = np.zeros(0, np.float32)
    pixels = np.float32([[x, y, 10, 0] for y in (0.5, 1.5) for x in (0.5, 1.5)])
    return s.run_microwave_wavefront(
        active_mode=active, max_depth=2, air_temperature=290.0, atmosphere_tau=0.0, soil_count=soils,
        vegetation_count=1, trunk_count=0, response_table_size=3, origins=pixels,
        directions=np.float32([[0, 0, -1, 0]] * 4), material_map=material_map, passive_soil_table=soil[False],
        active_soil_table=soil[True], smooth_soil_table=np.zeros(6 * soils, np.float32),
        vegetation_parameters=np.float32([0.5, 0.3, 290, 0, 0, 0, 0, 0]), trunk_parameters=empty,
        trunk_response_table=empty, trunk_dihedral_scattering=empty,
        dihedral_ground_table=np.zeros(6 * soils, np.float32), lut_info=np.zeros(8, np.uint32), mueller_lut=empty,
        cosine_cdf=empty, azimuth_cdf=empty)
""",
    "optix twin": """
def microwave(s, material_map, active, soils=1):
    # A simulator of its own, whose random streams start afresh (one simulator carries them on from run to run).
    fresh = to.Simulator(context, folder)
    run = fresh.simulate_active_microwave if active else fresh.simulate_microwave
    lut = (np.zeros((1, 2, 3, 4, 4), np.float32), np.zeros((1, 2), np.float32), np.zeros((1, 2, 3), np.float32))
    return run(s, spp=4, mw_soil_params=np.tile(MW_SOIL, (soils, 1)),
               mw_veg_params=np.float32([[0.5, 0.3, 290, 0, 0, 0]]), material_map=material_map,
               mw_veg_mueller_luts=[lut])["payload"]
""",
}

TABLE = SCENE_RUNS + """
MW_SOIL = np.float32([0.515, 0.134, 0.1, 0.0, 0.0, 0.0, 0.0, 300.0, 290.0, 1.0, 0.01, 0.0])
PASSES = ["image", "forward", "flux", "lidar", "four", "balance", "multiband"]
CONTROLS = {}

def control(name, **scene_arguments):
    # A run several rows compare with, made once.
    key = (name, repr(sorted(scene_arguments.items())))
    if key not in CONTROLS:
        CONTROLS[key] = outcome(lambda: run(name, **scene_arguments))
    return CONTROLS[key]

def by_id(make, want, length):
    # make(id) at -1, at the table's length and at 100000 against the control's outcome `want`.
    marks = [True if got == want and got[0] == "ok" else got for got in
             (outcome(lambda: make(i)) for i in (-1, length, 100000))]
    return True if marks == [True] * 3 else marks

rows = {}
# The materials: a mesh naming none is a black surface (the four-component classes read no material); the multiband
# energy balance gives it the albedos of its call, as any surface but a Lambertian or leaf model; a thermal image has
# no temperature and emissivity of its material to emit with, published temperatures or not; the leaf transport
# refuses it. A material's spectral offset is read at every band.
THERMAL = dict(settings=lambda s: s.set_thermal_mode(True, [10000.0]), requirements=dict(workflow="thermal_surface"))
publish = lambda s: s.set_primitive_temperatures(np.full(2, 320, np.float32))
for name in PASSES + ["leaf"]:
    black = control("four") if name == "four" else control(name, ground=BLACK)
    if name != "leaf":
        rows[f"{name}: a mesh's material"] = by_id(lambda k: run(name, mesh_material=k), black, 1)
    rows[f"{name}: a material's spectral offset"] = by_id(
        lambda k: run(name, ground=(14, k, [], 0, "surface.lambertian")), black, len(TABLE))
rows["leaf: a mesh's material"] = [outcome(lambda: run("leaf", mesh_material=k)) for k in (-1, 2, 100000)]
# The entry just past the material table a bright one: the scene held a second, bright material when it was built
# first, and was set up again with one (the table keeps its memory), its mesh naming material 1 as before. A read one
# entry too far would find the bright material where the pass must see none (a black ground).
BRIGHT = (14, 3, [], 0, "surface.lambertian")
def set_up_with_one_material(s):
    s.clear_for_reuse()
    s.set_num_bands(1)
    s.upload_spectral_params(TABLE)
    s.set_thermal_mode(False, [550.0])
    s.add_material(*LAMBERTIAN)
    s.set_emitter(0, [0.0, 0.0, 1.0], 2)
    set_field_program_requirements(s)
    s.build_reuse_geometry()
for name in ["image", "forward", "flux", "lidar", "multiband"]:
    rows[f"{name}: a mesh's material just past a table that held a bright one"] = same(
        lambda: run(name, extra=(BRIGHT,), mesh_material=1, built=set_up_with_one_material),
        lambda: run(name, ground=BLACK))
rows["multiband: a mesh's material, albedos 0.6"] = by_id(
    lambda k: run("multiband", dict(sw_albedos=np.full(2, 0.6, np.float32)), mesh_material=k),
    control("multiband", ground=(14, 3, [], 0, "surface.lambertian")), 1)
rows["thermal image: a mesh's material at published 320 K"] = by_id(
    lambda k: run("image", mesh_material=k, built=publish, **THERMAL), control("image", ground=BLACK, built=publish,
                                                                                **THERMAL), 1)
# Its control's control: a ground of its own temperature and emissivity emits.
rows["thermal image: a ground at 300 K emits"] = outcome(
    lambda: run("image", ground=(14, 3, [0.0, 0.0, 300.0], 0, "surface.lambertian"), **THERMAL)[0][1] != "0")

# The material-to-medium map: a material added after set_optical_turbid_media, which the map lacks, maps to no
# medium, as one the map gives -1, in every pass that enters media (the four-component classes take a crown as
# solid). A black roof 1 m above the crown, facing it (a third instance).
ROOF = [GROUND + np.float32([0, 0, 3]), -UP, [[0, 2, 1], [0, 3, 2]]]
late_roof = lambda s: s.add_instance(s.add_mesh(*ROOF, s.add_material(*BLACK)), 0, 0, 0)
mapped_roof = lambda s: s.add_instance(s.add_mesh(*ROOF, 1), 0, 0, 0)
# The same with no media at all, the roof 1.5 m above a sample in no medium.
LEAF_IN_NO_MEDIUM = dict(medium_ids=np.int32([-1]), instance_ids=np.int32([-1]), **dict.fromkeys(
    ["medium_reflectance", "medium_back_reflectance", "medium_transmittance"], np.zeros((0, 1), np.float32)))
roof = lambda material: lambda s: s.add_instance(s.add_mesh(*ROOF, material), 0, 0, 0)
leaf_under_roof = lambda **materials: digest(call("leaf", scene(**materials), **{**LEAF, **LEAF_IN_NO_MEDIUM}))
rows["leaf: a roof of a material past the map of a scene without media"] = same(
    lambda: leaf_under_roof(extra=(BLACK,), settings=roof(1)),
    lambda: leaf_under_roof(ground=BLACK, extra=(LAMBERTIAN,), mesh_material=1, settings=roof(0)))
THREE = {"leaf": dict(instance_lw_radiance=np.float32([300] * 3), instance_emissivity=np.float32([0.9] * 3))}
for name in ["image", "forward", "flux", "lidar", "balance", "multiband", "leaf"]:
    rows[f"{name}: a material past the material-to-medium map"] = same(
        lambda: run(name, THREE.get(name, {}), turbid=True, crown_normals=True, settings=late_roof),
        lambda: run(name, THREE.get(name, {}), turbid=True, crown_normals=True, extra=(BLACK,),
                    settings=mapped_roof))

# The media: a medium the scene lacks made homogeneous is refused by the setter, as is a negative spectral offset of a
# homogeneous medium; one whose blocks reach past the spectral table by every run that enters media.
homogeneous = lambda medium, k: lambda s: s.set_homogeneous_medium(medium, k, 290.0, 0.5, 0.2)
rows["a homogeneous medium's id"] = [outcome(lambda: scene(turbid=True, settings=homogeneous(k, 0), build=False) and
                                             None) for k in (-1, 1, 100000)]
for name in ["image", "forward", "flux", "lidar", "balance", "multiband", "leaf"]:
    rows[f"{name}: a homogeneous medium's spectral offset"] = [outcome(lambda: run(
        name, turbid=True, crown_normals=True, settings=homogeneous(0, k))) for k in (-1, len(TABLE), 100000)]

# The microwave material map: a mesh whose material the map lacks, and a map entry past the microwave materials,
# against the map entry -1 (no microwave material: the ground is inert).
def vegetation_box(s):
    # A 1 m cube of material 1 over the ground's centre.
    v = np.float32([[0.5 + (k & 1), 0.5 + (k >> 1 & 1), 1 + k // 4] for k in range(8)])
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    box = [t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))]
    s.add_instance(s.add_mesh(v, np.zeros((0, 3), np.float32), box, 1), 0, 0, 0)
def microwave_image(ground_material, material_map, active, soils=1):
    s = scene(mesh_material=ground_material, extra=(LAMBERTIAN,), settings=vegetation_box)
    return digest(microwave(s, np.int32(material_map), active, soils))
for active, label in ((False, "microwave"), (True, "active microwave")):
    if microwave is None:
        break
    inert = outcome(lambda: microwave_image(0, [-1, 1], active))
    rows[f"{label}: a mesh's material past the map"] = by_id(lambda k: microwave_image(k, [0, 1], active), inert, 2)
    rows[f"{label}: a map entry past the microwave materials"] = by_id(
        lambda k: microwave_image(0, [k, 1], active), inert, 2)
    # A map shorter than the microwave materials (two soils and the vegetation), so that a material past the map
    # read by the count of microwave materials would find one.
    rows[f"{label}: a mesh's material past a map shorter than the microwave materials"] = by_id(
        lambda k: microwave_image(k, [0, 2], active, soils=2), outcome(lambda: microwave_image(0, [-1, 2], active,
                                                                                             soils=2)), 2)

# The instances: a terrain instance the scene lacks.
for name in ("forward", "four"):
    rows[f"{name}: the terrain instance"] = by_id(lambda k: run(name, dict(terrain_instance_id=k)),
                                                  control(name), 1)

# The sun's and the skies' offsets into the spectral table: -1 is no sun (the control's sun of 0, at offset 1) and
# no sky (under the sun of 1000, at offset 2); an offset whose blocks reach past the table is refused by every run
# that reads it. Each pass runs one scene, its offsets set anew and built again (OptiX copies the sun at build()).
SKIES = {"uniform": lambda s, k: s.set_sky(k), "directional": lambda s, k: s.set_directional_sky(k),
         "Hosek-Wilkie": lambda s, k: s.set_hw_sky(k, 0.0, 0.0, 1.0)}
SUN = lambda s, k: s.set_emitter(0, [0.0, 0.0, 1.0], k)
LIT = ["image", "forward", "flux"]
def lit_by(s, name, set_offset, k):
    for no_sky in SKIES.values():
        no_sky(s, -1)
    SUN(s, 2)
    set_offset(s, k)
    s.build_reuse_geometry()
    return digest(call(name, s, **CALLS[name]))
for name in LIT:
    s = scene()
    rows[f"{name}: the sun's spectral offset"] = by_id(lambda k: lit_by(s, name, SUN, k),
                                                       outcome(lambda: lit_by(s, name, SUN, 1)), len(TABLE))
    for sky, set_sky in SKIES.items():
        rows[f"{name}: the {sky} sky's spectral offset"] = by_id(
            lambda k: lit_by(s, name, set_sky, k), outcome(lambda: lit_by(s, name, SUN, 2)), len(TABLE))

# The multiband energy balance and the leaf transport take their light from the call: given a sky there, they read
# none of the scene's; given none (an empty sky), they light with the scene's sky and refuse its block past the table
# as the image does (the GPU modules but OptiX's multiband energy balance refuse an empty sky). One scene a pass, its
# sky set anew and built again.
SKY_SCENES = {}
def sky_of_call(name, k, arguments):
    s = SKY_SCENES.setdefault(name, scene(turbid=name == "leaf"))
    s.set_sky(k)
    s.build_reuse_geometry()
    return digest(call(name, s, **{**CALLS[name], **arguments}))
for name in ("multiband", "leaf"):
    for label, arguments in (("no sky", dict(sky_diffuse_radiance=np.zeros(0, np.float32))), ("a sky", {})):
        rows[f"{name}: the uniform sky's spectral offset, {label} in the call"] = by_id(
            lambda k: sky_of_call(name, k, arguments), outcome(lambda: sky_of_call(name, -1, arguments)), len(TABLE))

# The textures: one bound by an id past the texture table is refused by the binding, one bound to a material the
# scene lacks by the next run (which compiles the bindings).
TEXTURE = dict(width=2, height=2, channels=1, values=np.full(4, 0.5, np.float32), wavelengths=np.float32([550.0]),
               mapping=0, filter=0, wrap=0, outside_spectral_value=0.0)
def bind(material, texture):
    s = new_scene()
    s.add_material(*LAMBERTIAN)
    s.add_texture2d(**TEXTURE)
    return s.bind_material_texture(material, 1, texture, 1, 0.0)
rows["a texture id"] = [outcome(lambda: bind(0, k)) for k in (-1, 1, 100000)]
textured = lambda k: lambda s: s.bind_material_texture(k, 1, s.add_texture2d(**TEXTURE), 1, 0.0)
for name in PASSES + ["leaf"]:
    rows[f"{name}: a texture bound to a material past the table"] = by_id(
        lambda k: run(name, settings=textured(k)), control(name), 2 if name == "leaf" else 1)
print(json.dumps(rows))
print("ok")
"""


def past(kind, words, length):
    """-1 as the control; the table's length and 100000 refused with `words`, which name the id as {}."""
    return [True] + [[kind, words.format(k, k + 1)] for k in (length, 100000)]


def refused(kind, words):
    """All three refused alike."""
    return [[kind, words]] * 3


def refused_naming(kind, words, length):
    """All three refused, each with `words` naming its id as {}."""
    return [[kind, words.format(k)] for k in (-1, length, 100000)]


OUTSIDE = "{} is outside [0, 1)"
MATERIAL_BLOCK = "material field reads spectral parameters [{}, {}) past the spectral parameter table of 7 values"
PAST_THE_TABLE = " spectral offset {} with 1 bands reads past the spectral parameter table of 7 values"
SKIES = ("uniform", "directional", "Hosek-Wilkie")
NO_OPTICS = "material 0 has no optics in band 0 (type 14, spectral offset -1), and the {} reads them"
BINDING = ["ValueError", "texture binding references an invalid material or resource"]


def no_material(k):
    return ["ValueError", f"mesh 0 names material {k}, which the scene lacks (2 materials), and the turbid leaf "
                          "transport reads the optics of every surface it meets"]


def expected_rows(module):
    """What every row gives on `module`: the result of its control, or the refusal the module's rules name."""
    passes = ["image", "forward", "flux", "lidar", "four", "balance", "multiband"]
    lit = ["image", "forward", "flux"]
    rows = {
        **{f"{name}: a mesh's material": True for name in passes},
        **{f"{name}: a material's spectral offset": past("ValueError", MATERIAL_BLOCK, 7) for name in passes},
        "multiband: a material's spectral offset": [["ValueError", NO_OPTICS.format("multiband energy balance")]] +
                                                   past("ValueError", MATERIAL_BLOCK, 7)[1:],
        "leaf: a material's spectral offset": [["ValueError", NO_OPTICS.format("turbid leaf transport")]] +
                                              past("ValueError", MATERIAL_BLOCK, 7)[1:],
        "leaf: a mesh's material": [no_material(k) for k in (-1, 2, 100000)],
        "multiband: a mesh's material, albedos 0.6": True,
        **{f"{name}: a mesh's material just past a table that held a bright one": ["ok", True]
           for name in ("image", "forward", "flux", "lidar", "multiband")},
        "thermal image: a mesh's material at published 320 K": True,
        "thermal image: a ground at 300 K emits": ["ok", True],
        **{f"{name}: a material past the material-to-medium map": ["ok", True]
           for name in ("image", "forward", "flux", "lidar", "balance", "multiband", "leaf")},
        "leaf: a roof of a material past the map of a scene without media": ["ok", True],
        "a homogeneous medium's id": [["IndexError", f"optical turbid medium id {k} is outside [0, 1)"]
                                      for k in (-1, 1, 100000)],
        **{f"{name}: a homogeneous medium's spectral offset": [["ValueError", "Invalid homogeneous medium descriptor"]] +
           past("IndexError", "homogeneous medium" + PAST_THE_TABLE, 7)[1:]
           for name in ("image", "forward", "flux", "lidar", "balance", "multiband", "leaf")},
        **{f"{name}: the terrain instance": past("IndexError", "terrain_instance_id " + OUTSIDE, 1)
           for name in ("forward", "four")},
        **{f"{name}: the sun's spectral offset": past("IndexError", "emitter" + PAST_THE_TABLE, 7) for name in lit},
        **{f"{name}: the {sky} sky's spectral offset": past("IndexError", sky + " sky" + PAST_THE_TABLE, 7)
           for name in lit for sky in SKIES},
        **{f"{name}: the uniform sky's spectral offset, no sky in the call": past(
            "IndexError", "uniform sky" + PAST_THE_TABLE, 7) for name in ("multiband", "leaf")},
        **{f"{name}: the uniform sky's spectral offset, a sky in the call": True for name in ("multiband", "leaf")},
        "a texture id": [BINDING] * 3,
        **{f"{name}: a texture bound to a material past the table": [BINDING] + refused(
            "ValueError", "texture binding material is outside the material table")[1:] for name in passes + ["leaf"]},
    }
    if module != "embree":
        # Each microwave simulation: a mesh whose material the map lacks is inert, as one mapped to -1.
        for label in ("microwave", "active microwave"):
            rows[f"{label}: a mesh's material past the map"] = True
            rows[f"{label}: a mesh's material past a map shorter than the microwave materials"] = True
            rows[f"{label}: a map entry past the microwave materials"] = past(
                "ValueError", "material_map entries must be -1 or a microwave material index", 2)
    return {**rows, **OWN_RULES.get(module, {})}


TWIN = "optix twin"
SPECTRUM_NAMED = " (spectral offset {}, bands 1, spectral parameters 7)"
# Vulkan's image names a light's block, its offset as {} and the end of its values as {end}, and the call to make.
VULKAN_SPECTRA = {
    light: (f"Vulkan: {what} outside the spectral parameter buffer (spectral offset {{}}, bands 1, spectral parameters "
            f"7): it reads values [{{}}, {{end}}); call {setter} with another offset{none} or upload_spectral_params a "
            "longer table",
            # A negative offset names no values: no longer table mends it.
            f"Vulkan: {what} outside the spectral parameter buffer (spectral offset {{}}, bands 1, spectral parameters "
            f"7): a negative offset names no values; call {setter} with another offset{none}")
    for light, what, setter, none in [
        ("sun", "sun spectrum is", "set_emitter", ""), ("uniform", "sky spectrum is", "set_sky", " (-1: no sky)"),
        ("directional", "directional sky table is", "set_directional_sky", " (-1: no sky)"),
        ("Hosek-Wilkie", "Hosek-Wilkie coefficients are", "set_hw_sky", " (-1: no sky)")]}
VALUES_PER_BAND = {"sun": 1, "uniform": 1, "directional": 512, "Hosek-Wilkie": 10}


def vulkan_light(light, offsets):
    """Vulkan's image refusals of `light` at each offset."""
    return [["IndexError", VULKAN_SPECTRA[light][k < 0].replace("{end}", str(k + VALUES_PER_BAND[light])).format(k, k)]
            for k in offsets]
OWN_RULES = {
    # Vulkan's images refuse meshes without a material and a material's or the sun's block outside the table, its
    # energy balances primitives without a material, its flux a sun block outside the table, its microwave run a
    # mesh material its map lacks; its photon maps name the sun and the uniform sky in their own words.
    "vulkan": {
        **dict.fromkeys(["image: a mesh's material", "thermal image: a mesh's material at published 320 K"],
                        refused_naming("IndexError", "Vulkan: mesh material id is outside the material table (mesh 0, "
                                                     "material id {}, materials 1)", 1)),
        **dict.fromkeys(["balance: a mesh's material", "multiband: a mesh's material",
                         "multiband: a mesh's material, albedos 0.6"], refused_naming(
            "RuntimeError", "Vulkan energy balance primitive references an invalid material (primitive 0, instance 0, "
                            "material id {}, materials 1): give its mesh one of the scene's materials (add_mesh's "
                            "material id)", 1)),
        "image: a mesh's material just past a table that held a bright one": refused_naming(
            "IndexError", "Vulkan: mesh material id is outside the material table (mesh 0, material id {}, "
                          "materials 1)", 1)[1],
        "multiband: a mesh's material just past a table that held a bright one": refused_naming(
            "RuntimeError", "Vulkan energy balance primitive references an invalid material (primitive 0, instance 0, "
                            "material id {}, materials 1): give its mesh one of the scene's materials (add_mesh's "
                            "material id)", 1)[1],
        "image: a material's spectral offset": [
            ["IndexError", "Vulkan: material spectrum is outside the spectral parameter buffer (material id 0, spectral "
                           "offset -1, values 1, spectral parameters 7)"]] +
        past("ValueError", MATERIAL_BLOCK, 7)[1:],
        "image: the sun's spectral offset": vulkan_light("sun", (-1, 7, 100000)),
        **{f"image: the {sky} sky's spectral offset": [True] + vulkan_light(sky, (7, 100000)) for sky in SKIES},
        "forward: the sun's spectral offset": past(
            "IndexError", "Vulkan radiation-field sun spectrum is invalid" + SPECTRUM_NAMED, 7),
        "forward: the uniform sky's spectral offset": past(
            "IndexError", "Vulkan radiation-field sky spectrum is invalid" + SPECTRUM_NAMED, 7),
        "flux: the sun's spectral offset": refused_naming(
            "IndexError", "Vulkan flux sun spectrum is invalid" + SPECTRUM_NAMED, 7),
        "flux: the uniform sky's spectral offset": past(
            "IndexError", "Vulkan flux sky spectrum is invalid" + SPECTRUM_NAMED, 7),
        "forward: the terrain instance": past(
            "IndexError", "Vulkan terrain instance id is invalid (terrain_instance_id {}, instances 1)", 1),
        "multiband: the uniform sky's spectral offset, no sky in the call": refused(
            "ValueError", "Vulkan energy balance sun and sky arrays must match n_bands (n_bands 1, sun values 1, sky "
                          "values 0)"),
        "leaf: the uniform sky's spectral offset, no sky in the call": refused(
            "ValueError", "Vulkan turbid leaf RRT sun/sky arrays must match n_bands (n_bands 1, sun values 1, sky "
                          "values 0)"),
        **{f"{label}: a mesh's material past {the_map}": refused_naming(
            "ValueError", "Vulkan microwave material map does not cover scene materials (material id {}, "
                          "material_map entries 2)", 2)
           for label in ("microwave", "active microwave")
           for the_map in ("the map", "a map shorter than the microwave materials")},
        **{f"{label}: a map entry past the microwave materials": past(
            "IndexError", "material_map entry {} is outside [0, 2)", 2) for label in ("microwave", "active microwave")},
    },
    # OptiX's leaf transport needs media in the scene, and a sky in the call.
    TWIN: {"leaf: a roof of a material past the map of a scene without media": [
        "RuntimeError", "run_turbid_leaf_rrt: scene has no optical turbid media"],
           "leaf: the uniform sky's spectral offset, no sky in the call": refused(
               "RuntimeError", "sky_diffuse_radiance must have shape [n_bands]")},
}


@pytest.fixture(scope="module", params=list(PRELUDES))
def module_rows(request):
    module = request.param
    return module, table_rows(module, PRELUDES[module] + MICROWAVE[module] + TABLE, timeout=600)


def test_an_id_past_its_table_names_nothing_in_every_pass(module_rows):
    module, rows = module_rows
    expected = expected_rows(module)
    assert set(rows) == set(expected)
    wrong = {name: got for name, got in rows.items() if got != expected[name]}
    assert not wrong, (module, wrong)
