"""Scene states that would make a simulation's result wrong are refused alike by every module, at the simulation
and before any work: leaf optics that create energy under the refusing energy policy (where the simulation's result
would be not-a-number; elsewhere the leaf is black), and in shortwave a leaf in a medium that no material maps to;
scene modes that change what a simulation reads are read alike:
a shortwave leaf transport in a scene built for emission, an image of a SIF-only mode set after the build; and the
per-primitive and per-instance state renders by its rules on every module: SIF spectra of another band count than
the scene's in the bands they have (the Vulkan image refuses primitive spectra of another count), a thermal band past
the band wavelengths with no wavelength and so no emission (the Vulkan image refuses the shorter list), instance SIF
source fields as refinements of the instance spectra, and an instance thermal state whose negative emissivity stands
for the material's and whose temperatures that are not finite and above 0 emit nothing.
Each module runs the table in a child process, so that a crash fails the test instead of ending the runner."""

import pytest
from module_tables import SCENE_TABLE_HEAD, table_rows
from module_tables import SIMULATION_PRELUDES as PRELUDES

TABLE = SCENE_TABLE_HEAD + """
# The closed box [0, 2] x [0, 2] x [1, 2] with outward normals, the boundary of a crown.
CROWN = np.float32([[2 * (k & 1), 2 * (k >> 1 & 1), 1 + k // 4] for k in range(8)])
CROWN_TRIANGLES = [t for a, b, c, d in [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
                   for t in ((a, b, c), (a, c, d))]

def leaf_scene(energy_policy, turbid=False, thermal=False, leafless=False):
    # A leaf reflecting and transmitting 0.6 on both faces under a vertical sun of 1000; `turbid` adds a
    # crown above it whose boundary is a plain lambertian material; `thermal` builds it for emission;
    # `leafless` maps no material to the crown's medium, whose leaves then have no optics.
    s = new_scene()
    s.set_num_bands(1)
    s.upload_spectral_params([0.6, 0.6, 0.6, 1000.0, 0.3])
    s.set_thermal_mode(thermal, [550.0])
    leaf = s.add_material(14, 0, [], energy_policy, "surface.diffuse_transmitter")
    s.add_instance(s.add_mesh(GROUND, UP, SQUARE, leaf), 0, 0, 0)
    if turbid:
        boundary = s.add_material(14, 4, [], 0, "surface.lambertian")
        s.set_optical_turbid_media([1.0], [0], [1], [0.0], [-1, -1 if leafless else 0])
        s.add_instance(s.add_mesh(CROWN, np.zeros((0, 3), np.float32), CROWN_TRIANGLES, boundary), 0, 0, 0)
    s.set_emitter(0, [0.0, 0.0, 1.0], 3)
    s.set_sensor(0, 2, 2, 2.0, 2.0, CAMERA)
    set_field_program_requirements(s, turbid=turbid)
    s.build()
    return s

def sif_scene(n_sif_bands, mode_after_build=False):
    # A lambertian ground in a two-band SIF-only image, its fluorescence published for `n_sif_bands` bands, 0.01
    # in band 0, 0.02 in band 1, 0.04 in band 2; `mode_after_build`: built for reflected light without the
    # per-primitive tables, then made SIF-only.
    s = new_scene()
    s.set_populate_primitive_soa(not mode_after_build)
    s.set_num_bands(2)
    s.upload_spectral_params([0.3, 0.3, 1000.0, 1000.0])
    s.set_thermal_mode(False, [690.0, 740.0])
    s.add_instance(s.add_mesh(GROUND, UP, SQUARE, s.add_material(14, 0, [], 0, "surface.lambertian")), 0, 0, 0)
    s.set_emitter(0, [0.0, 0.0, 1.0], 2)
    s.set_sensor(0, 2, 2, 2.0, 2.0, CAMERA)
    s.set_sif_only_mode(not mode_after_build)
    set_field_program_requirements(s)
    s.build()
    s.set_sif_only_mode(True)
    spectra = np.repeat(np.float32([0.01, 0.02, 0.04][:n_sif_bands]), 2)  # band-major over the two primitives
    s.set_primitive_sif_spectra_sided(spectra, spectra, n_sif_bands)
    return s

def thermal_ground(wavelengths):
    # A lambertian ground at 300 K (0.9 in both bands of the table) in a two-band thermal image with these band
    # wavelengths.
    s = new_scene()
    s.set_num_bands(2)
    s.upload_spectral_params([0.9, 0.9])
    s.set_thermal_mode(True, wavelengths)
    s.add_instance(s.add_mesh(GROUND, UP, SQUARE, s.add_material(14, 0, [0.0, 0.0, 300.0], 0, "surface.lambertian")),
                   0, 0, 0)
    s.set_sensor(0, 2, 2, 2.0, 2.0, CAMERA)
    set_field_program_requirements(s)
    s.build()
    return s

def crown_scene(thermal=False):
    # A two-band crown (spherical leaves, leaf area density 1) over a black ground under the camera, the crown
    # instance 1; its leaves a lambertian of reflectance 0.9 and 0.6. SIF-only, or built for emission at 10 and
    # 12 um, the leaves at 300 K with emissivities 0.9 and 0.6.
    s = new_scene()
    s.set_num_bands(2)
    s.upload_spectral_params([0.0, 0.0, 0.9, 0.6, 1000.0, 1000.0])
    s.set_thermal_mode(thermal, [10000.0, 12000.0] if thermal else [690.0, 740.0])
    ground = s.add_material(14, 0, [], 0, "surface.lambertian")
    leaves = s.add_material(14, 2, [0.0, 0.0, 300.0], 0, "surface.lambertian")
    s.set_optical_turbid_media([1.0], [0], [1], [0.0], [-1, 0])
    s.add_instance(s.add_mesh(GROUND, UP, SQUARE, ground), 0, 0, 0)
    s.add_instance(s.add_mesh(CROWN, np.float32([[0, 0, 1]] * 8), CROWN_TRIANGLES, leaves), 0, 0, 0)
    s.set_emitter(0, [0.0, 0.0, 1.0], 4)
    s.set_sensor(0, 2, 2, 2.0, 2.0, CAMERA)
    s.set_sif_only_mode(not thermal)
    set_field_program_requirements(s, turbid=True)
    s.build()
    return s

def crown_sif_fields(s, value):
    # Uniform fields of `value` over both instances (one cell, one orientation bin), no direct part.
    full = lambda *shape: np.full(shape, value, np.float32)  # noqa: E731
    s.set_instance_sif_source_fields(full(2, 2, 1), full(2, 2, 1), full(2, 2, 1, 1), np.zeros((2, 2, 1, 1)),
                                     [[0, 0, 1]] * 2, [[2, 2, 2]] * 2, [[1, 1, 1]] * 2, 2, 1, 1, 1)

CALLS = {
    "image": ("image", dict(spp=4, max_depth=2)),
    "forward photons": ("forward", dict(nx=2, ny=2, layer_heights=np.float32([-1, 1]), num_photons=100, num_bands=1)),
    "flux map": ("flux", dict(nx=2, ny=2, num_photons=100, num_bands=1)),
    "LiDAR": ("lidar", dict(pulse_origins=np.float32([1, 1, 10]), pulse_directions=np.float32([0, 0, -1]),
                            pulse_times=np.zeros(1), num_pulses=1)),
    "multiband energy balance": ("multiband", dict(n_bands=1, n_samples=4, sun_irradiance=np.float32([1000]),
                                                   sky_diffuse_radiance=np.float32([0]), sun_dir_x=0.0,
                                                   sun_dir_y=0.0, sun_dir_z=1.0, two_sided=True)),
}

def outcome(make):
    try:
        return ["ok", make()]
    except Exception as e:
        return [type(e).__name__, str(e)]

def mean_image(scene):
    return round(float(np.mean(call("image", scene, spp=4, max_depth=2)["payload"])), 4)

def image(scene):
    return call("image", scene, spp=4, max_depth=4)["payload"]

def band_means(scene_or_image):
    pixels = image(scene_or_image) if not isinstance(scene_or_image, np.ndarray) else scene_or_image
    return [round(float(m), 4) for m in pixels.reshape(-1, 2).mean(axis=0)]

def crown_thermal_image(*state):
    # The thermal crown's image with the instances' thermal state set to `state`, or with none.
    s = crown_scene(thermal=True)
    if state:
        s.set_instance_turbid_thermal_state(*state)
    return image(s)

def instance_sif_image(instance_spectra, primitive_bands=0, fields=None):
    # The SIF-only crown with instance spectra (band-major), primitive spectra of `primitive_bands` bands on the
    # ground (0 for none, set after the instance spectra) and uniform source fields of `fields`.
    s = crown_scene()
    if instance_spectra is not None:
        s.set_instance_sif_spectra(np.float32(instance_spectra), len(instance_spectra) // 2)
    if primitive_bands:
        s.set_primitive_sif_spectra(np.full(s.n_primitives() * primitive_bands, 0.01, np.float32), primitive_bands)
    if fields is not None:
        crown_sif_fields(s, fields)
    return image(s)

def same_and_lit(a, b):
    return [bool(np.array_equal(a, b)), bool(np.all(a.reshape(-1, 2).mean(axis=0) > 0))]

rows = {name: outcome(lambda: call(entry, leaf_scene(0), **arguments) and None)
        for name, (entry, arguments) in CALLS.items()}
def leaf_payload(scene):
    return [a.tolist() for a in call("leaf", scene, **LEAF)["payload"]]

rows["leaf transport"] = outcome(lambda: call("leaf", leaf_scene(0, turbid=True), **LEAF) and None)
rows["leaf transport built for emission"] = outcome(
    lambda: call("leaf", leaf_scene(0, turbid=True, thermal=True), **LEAF) and None)
rows["rescaled leaf transport built for emission"] = outcome(
    lambda: leaf_payload(leaf_scene(1, turbid=True, thermal=True)) == leaf_payload(leaf_scene(1, turbid=True)))
rows["rescaled image"] = outcome(lambda: mean_image(leaf_scene(1)))
# A shortwave face takes its absorptance from its medium's leaves; a longwave face takes all that reaches it.
rows["leaf transport in a medium without a material"] = outcome(
    lambda: call("leaf", leaf_scene(1, turbid=True, leafless=True), **LEAF) and None)
rows["longwave leaf transport in a medium without a material"] = outcome(lambda: all(
    bool(np.all(np.isfinite(a))) for a in call("leaf", leaf_scene(1, turbid=True, leafless=True),
                                              **dict(LEAF, thermal_mode=True))["payload"]))
rows["SIF of one band in two"] = outcome(lambda: band_means(sif_scene(1)))
rows["SIF of three bands in two"] = outcome(lambda: band_means(sif_scene(3)))
rows["SIF of two bands in two"] = outcome(lambda: band_means(sif_scene(2)))
rows["SIF-only mode set after the build"] = outcome(lambda: band_means(sif_scene(2, mode_after_build=True)))
rows["one-sided SIF spectra of a wrong length"] = outcome(lambda: sif_scene(2).set_primitive_sif_spectra(
    np.zeros(3, np.float32), 2))
rows["thermal image of one band wavelength in two"] = outcome(lambda: [
    band_means(thermal_ground([10000.0])), band_means(thermal_ground([10000.0, 12000.0]))])
# Instance SIF of one band, read with its own count while primitive spectra of two set the shared one.
rows["instance SIF of one band under primitive SIF of two"] = outcome(lambda: bool(np.array_equal(
    instance_sif_image([0.0, 0.03], primitive_bands=2), instance_sif_image([0.0, 0.03, 0.0, 0.0], primitive_bands=2))))
# Source fields refine the instance spectra: alone they emit nothing; over any spectrum they give their values.
rows["instance SIF fields alone"] = outcome(lambda: band_means(instance_sif_image(None, fields=0.02)))
rows["instance SIF fields over a spectrum"] = outcome(lambda: same_and_lit(
    instance_sif_image([1e-9, 1e-9, 1e-9, 1e-9], fields=0.02), instance_sif_image([0.02, 0.02, 0.02, 0.02])))
# A negative instance emissivity takes the material's of each band, and the sunlit fraction is clamped to
# [0, 1]: with equal temperatures the crown renders as with the material's own state.
THERMAL = ([300.0, 300.0], [300.0, 300.0])
rows["negative instance emissivity and fractions outside [0, 1]"] = outcome(lambda: same_and_lit(
    crown_thermal_image(*THERMAL, [2.0, -0.5], [-1.0, -1.0]), crown_thermal_image()))
rows["instance emissivity above 1"] = outcome(lambda: crown_thermal_image(*THERMAL, [0.5, 0.5], [0.9, 1.5]).shape)
rows["non-finite sunlit fraction"] = outcome(lambda: crown_thermal_image(*THERMAL, [np.nan, 0.5], [0.9, 0.9]).shape)
# The crown's leaves emit only where both of its temperatures are above 0: NaN or one at or below 0 is as 0, no
# emission (the ground, instance 0, is no crown); an infinite one, past the hottest that emits, is refused.
THERMAL_CROWN = []
def crown_state(sunlit, shaded):
    # One scene, its state set again for each pair (the Vulkan image's pipelines are made once).
    if not THERMAL_CROWN:
        THERMAL_CROWN.append(crown_scene(thermal=True))
    scene = THERMAL_CROWN[0]
    scene.set_instance_turbid_thermal_state([300.0, sunlit], [300.0, shaded], [0.5, 0.5], [0.9, 0.9])
    return image(scene)
rows["crown temperatures that emit nothing"] = outcome(lambda: [
    bool(np.array_equal(crown_state(*given), crown_state(*control))) for given, control in [
        ((-5.0, -5.0), (0.0, 0.0)), ((300.0, -5.0), (300.0, 0.0)), ((np.nan, np.nan), (0.0, 0.0))]] + [
    not np.array_equal(crown_state(300.0, 300.0), crown_state(0.0, 0.0))])
rows["infinite crown temperatures"] = [outcome(lambda: crown_state(*given).shape)
                                       for given in ((np.inf, np.inf), (320.0, np.inf))]
print(json.dumps(rows))
print("ok")
"""

@pytest.fixture(scope="module", params=list(PRELUDES))
def module_rows(request):
    # Lavapipe takes minutes to compile the turbid image's pipeline where its shader cache is cold.
    return request.param, table_rows(request.param, PRELUDES[request.param] + TABLE, timeout=600)


def test_leaf_optics_above_one_are_refused_by_every_simulation_that_reads_them(module_rows):
    _, rows = module_rows
    refused = ["ValueError", "material 0 band 0 reflectance plus transmittance must be at most 1; give add_material "
                             "energy_policy=1 to divide them by their larger sum, or lower them in the spectral table"]
    # Their results would be NaN; the others see a black leaf.
    for name in ("multiband energy balance", "leaf transport", "leaf transport built for emission"):
        assert rows[name] == refused, name
    for name in ("image", "forward photons", "flux map", "LiDAR"):
        assert rows[name] == ["ok", None], name
    # The policy that rescales them renders the leaf with its optics divided by 1.2: 0.5 of the sun, reflected.
    assert rows["rescaled image"] == ["ok", round(0.5 * 1000.0 / 3.141592653589793, 4)]
    # A shortwave leaf transport reads the shortwave optics whatever mode the scene was built in.
    assert rows["rescaled leaf transport built for emission"] == ["ok", True]
    # Leaves without optics would give not-a-number absorptances in shortwave.
    assert rows["leaf transport in a medium without a material"] == [
        "ValueError", "optical turbid medium 0 of sample 0 has no material, so its leaves have no optics: map a "
                      "material to it in set_optical_turbid_media's material_medium_ids"]
    assert rows["longwave leaf transport in a medium without a material"] == ["ok", True]


# The one-sided SIF setter's length refusal keeps the sided setter's words and names itself after them.
ONE_ARRAY = ": set_primitive_sif_spectra gives its one array to both faces, so it must hold bands * n_primitives() values"
ONE_SIDED = {
    "embree": ["ValueError", "Embree sided primitive SIF spectra must each equal bands * n_primitives()" + ONE_ARRAY],
    "vulkan": ["ValueError", "Vulkan sided primitive SIF spectra must each equal bands * n_primitives()" + ONE_ARRAY],
    "optix twin": ["RuntimeError",
                   "set_primitive_sif_spectra_sided: each face must contain n_sif_bands * n_primitives values" + ONE_ARRAY],
}


def test_sif_spectra_of_another_band_count_fluoresce_in_the_bands_they_have(module_rows):
    module, rows = module_rows
    # Band b of the image reads band b of the spectra (0.01, 0.02, 0.04 by band): one band lights band 0 alone.
    # The Vulkan image refuses primitive SIF published for another band count than the scene's.
    if module == "vulkan":
        for name, published in (("SIF of one band in two", 1), ("SIF of three bands in two", 3)):
            assert rows[name] == ["ValueError", "Vulkan: primitive SIF band count must match the simulation bands "
                                                f"(n_sif_bands {published}, simulation bands 2)"], name
    else:
        assert rows["SIF of one band in two"] == ["ok", [0.01, 0.0]]
        assert rows["SIF of three bands in two"] == ["ok", [0.01, 0.02]]
    assert rows["SIF of two bands in two"] == ["ok", [0.01, 0.02]]
    assert rows["SIF-only mode set after the build"] == ["ok", [0.01, 0.02]]
    # Instance spectra are read with their own band count when primitive spectra of another set the shared one.
    assert rows["instance SIF of one band under primitive SIF of two"] == ["ok", True]
    assert rows["one-sided SIF spectra of a wrong length"] == ONE_SIDED[module]


def test_a_thermal_band_past_the_band_wavelengths_has_no_wavelength_and_emits_nothing(module_rows):
    module, rows = module_rows
    if module == "vulkan":
        assert rows["thermal image of one band wavelength in two"] == [
            "ValueError", "Vulkan: thermal mode requires one wavelength per band (bands 2, band wavelengths 1)"]
        return
    status, (one, both) = rows["thermal image of one band wavelength in two"]
    # Band 0 as with both wavelengths; band 1 as a band without emission.
    assert status == "ok" and one == [both[0], 0.0] and min(both) > 0, (one, both)


def test_instance_sif_source_fields_refine_the_instance_spectra(module_rows):
    _, rows = module_rows
    assert rows["instance SIF fields alone"] == ["ok", [0.0, 0.0]]
    # Over a spectrum of 1e-9 the fields' 0.02 render as a spectrum of 0.02, in both bands.
    assert rows["instance SIF fields over a spectrum"] == ["ok", [True, True]]


def test_instance_thermal_state_takes_negative_emissivities_any_finite_fraction_and_emitting_temperatures(module_rows):
    _, rows = module_rows
    assert rows["negative instance emissivity and fractions outside [0, 1]"] == ["ok", [True, True]]
    # Emission above a black body and values that are no number stay refused.
    assert rows["instance emissivity above 1"] == ["ValueError", "emissivity must be finite and <= 1 (entry 1 is 1.5)"]
    assert rows["non-finite sunlit fraction"] == ["ValueError", "sunlit_fraction must be finite (entry 0 is nan)"]
    # Temperatures are stored as passed; one of NaN or at or below 0 emits as one of 0, nothing, while a crown at
    # 300 K emits; the image refuses an infinite one, naming it.
    assert rows["crown temperatures that emit nothing"] == ["ok", [True] * 4]
    assert rows["infinite crown temperatures"] == [
        ["ValueError", f"instance 1 {side} temperature (set_instance_turbid_thermal_state) is inf K, above 1e+09 K, "
                       "the hottest temperature that emits"] for side in ("sunlit", "shaded")]
