import numpy as np
import pytest


@pytest.fixture
def scene(te):
    s = te.EmbreeSceneManager()
    s.set_num_bands(2)
    s.upload_spectral_params(np.linspace(0.1, 0.9, 12))
    return s


def test_add_material_surface_identifiers(scene):
    assert scene.add_material(0, 0) == 0
    assert scene.add_material(14, 0, [], 0, "surface.water") == 1
    for args, message in (
        ((14, 0, [], 0, "surface.Water"), "unknown built-in Surface identifier: surface.Water"),
        ((14, 0, [], 0, ""), "unknown built-in Surface identifier: "),
        ((0, 0, [], 0, "surface.rpv"), "surface_id is valid only for a registered Surface"),
    ):
        with pytest.raises(ValueError) as info:
            scene.add_material(*args)
        assert str(info.value) == message
    # A bad parameter is refused before the material is stored.
    with pytest.raises(RuntimeError) as info:  # the binding library's cast error
        scene.add_material(0, 0, [1.0, "x"])
    assert str(info.value) == "add_material: scalar_params must be numbers"
    scene.set_optical_turbid_media([], [], [], [], [-1, -1])  # exactly two materials exist


TEXTURE = dict(width=2, height=2, channels=1, values=np.full(4, 0.5, np.float32), wavelengths=[550.0], mapping=0,
               filter=0, wrap=0, outside_spectral_value=0.0)


@pytest.mark.parametrize(
    "overrides, message",
    [
        (dict(values=np.zeros((2, 2))), "texture values and wavelengths must be flat arrays"),
        (dict(validity=np.ones((2, 2))), "texture validity must be a flat array"),
        (dict(world_to_texel=[1, 0, 0, 0, 1]), "world_to_texel must be a flat array of six coefficients"),
    ],
)
def test_add_texture2d_python_refusals(scene, overrides, message):
    with pytest.raises(ValueError) as info:
        scene.add_texture2d(**{**TEXTURE, **overrides})
    assert str(info.value) == message


def test_bind_material_texture_refusals_and_replacement(scene):
    scene.add_material(0, 0)
    scene.add_material(1, 0)
    tex = scene.add_texture2d(**TEXTURE)
    assert scene.add_texture2d(**TEXTURE) == tex  # identical content is stored once
    for args, message in (
        ((0, 1, tex + 1), "texture binding references an invalid material or resource"),
        ((-1, 1, tex), "texture binding references an invalid material or resource"),
        ((0, 7, tex), "texture binding quantity is not a Property parameter"),
        ((0, 1, tex, 3), "texture fallback kind is invalid"),
        ((0, 1, tex, 2, float("nan")), "explicit texture fallback must be finite"),
        ((0, 5, tex, 2, 0.0), "temperature texture fallback must be positive"),
        ((0, 1, tex, 2, 1.5), "spectral texture fallback must lie in [0, 1]"),
    ):
        with pytest.raises(ValueError) as info:
            scene.bind_material_texture(*args)
        assert str(info.value) == message
    for bad in (2.5, -0.1):
        with pytest.raises(ValueError) as info:
            scene.bind_material_texture(1, 11, tex, 2, bad)  # RPV k in [0, 2]
        assert str(info.value) == "spectral texture fallback must lie in [0, 1]"
    scene.bind_material_texture(1, 11, tex, 2, 1.5)
    scene.bind_material_texture(0, 1, tex, 2, 0.2)
    scene.bind_material_texture(0, 1, tex, 1, 0.0)  # replaces the first binding
    scene.build()


def leaf_under_a_vertical_sun(te, energy_policy):
    """A leaf reflecting and transmitting 0.6 on both faces (more than it receives), alone under a sun of 1000."""
    from host_compiler import set_field_program_requirements
    from scene_fixtures import add_quad, looking_down

    s = te.EmbreeSceneManager()
    s.set_num_bands(1)
    s.upload_spectral_params([0.6, 0.6, 0.6, 1000.0])
    leaf = s.add_material(14, 0, [], energy_policy, "surface.diffuse_transmitter")
    add_quad(s, [[0, 0, 0], [2, 0, 0], [2, 2, 0], [0, 2, 0]], leaf)
    s.set_emitter(0, [0.0, 0.0, 1.0], 3)
    s.set_sensor(0, 2, 2, 2.0, 2.0, looking_down(1.0, 1.0))
    set_field_program_requirements(s)
    s.build()
    return s


def test_leaf_optics_above_one_are_refused_naming_the_policy_that_rescales_them(te):
    # The multiband energy balance reads them, and its result would be NaN; an image sees a black leaf.
    with pytest.raises(ValueError) as refused:
        te.run_energy_balance_multiband_cpu(leaf_under_a_vertical_sun(te, 0), n_bands=1, n_samples=1,
                                            sun_irradiance=[1000.0], sky_diffuse_radiance=[0.0])
    assert str(refused.value) == (
        "material 0 band 0 reflectance plus transmittance must be at most 1; give add_material energy_policy=1 to "
        "divide them by their larger sum, or lower them in the spectral table")
    # That policy renders the leaf with its optics divided by 1.2: it reflects 0.5 of the sun.
    image = te.simulate_cpu(leaf_under_a_vertical_sun(te, 1), spp=2, max_depth=2)["payload"]
    np.testing.assert_allclose(image, 0.5 * 1000.0 / np.pi, rtol=1e-5)
