"""The model units _trace_vulkan shares with _trace_embree: the same arrays bit
for bit, the same refusals, the calling conventions of the binding layer, and
values worked out independently in float64."""

import itertools

import numpy as np
import pytest

FREQUENCIES = [1.0e9, 1.4e9, 5.3e9, 25.0e9]
CODES = [0.0, 1.0, 2.0, 0.9, -1.0, 3.0, float("nan")]
# (sand, clay): a loam, and a sand whose conduction term is negative.
TEXTURES = [(0.3, 0.2), (0.9, 0.0)]
MOISTURES = [-0.1, 0.0, 0.05, 0.25, 0.35]
TRUNK_MOISTURES = [0.0, 0.24, 0.8]
VERTICAL = (0.0, 0.0, 1.0)
TILTED = tuple(np.array([0.34, -0.2, 0.92]) / np.linalg.norm([0.34, -0.2, 0.92]))

_rng = np.random.default_rng(38)
COSINES = np.concatenate([[-0.5, 0.0, 0.3, 1.0], _rng.uniform(-1.0, 1.0, 64)]).astype(np.float32)


def soil_record(sand, clay, moisture, code, roughness=0.2, mixing=0.1, surface=295.0, deep=288.0, rms=0.015):
    # sand, clay, moisture, h, N_V, N_H, Q, T_s, T_d, model code, rms height, unused
    return np.array([sand, clay, moisture, roughness, 0.0, 1.0, mixing, surface, deep, code, rms, 0.0], np.float32)


def trunk_record(moisture, axis, temperature=293.0):
    # radius, length, water content, temperature, axis
    return np.array([0.15, 8.0, moisture, temperature, *axis], np.float32)


def unit_vectors(n, min_z, max_z):
    z = _rng.uniform(min_z, max_z, n)
    phi = _rng.uniform(0.0, 2.0 * np.pi, n)
    r = np.sqrt(1.0 - z * z)
    return np.stack([r * np.cos(phi), r * np.sin(phi), z], axis=1)


def trunk_ground_rows():
    """256 seeded rows: waves coming down onto the trunk and leaving it toward
    a gently tilted ground; the first rows grazing the ground and running
    along the vertical and the tilted axis."""
    to_trunk = unit_vectors(256, -1.0, 0.0)
    to_ground = unit_vectors(256, -1.0, -0.05)
    normals = unit_vectors(256, 0.9, 1.0)
    to_ground[0], normals[0] = (1.0, 0.0, 0.0), VERTICAL
    to_trunk[1] = -np.array(VERTICAL)
    to_trunk[2] = -np.array(TILTED)
    return [a.astype(np.float32) for a in (to_trunk, to_ground, normals)]


ROWS = trunk_ground_rows()
TRUNKS = [trunk_record(m, axis) for m, axis in itertools.product(TRUNK_MOISTURES, (VERTICAL, TILTED))]


def microwave_calls(frequency):
    """(label, function name, arguments) of every microwave call of the parity
    table at one frequency."""
    for code, (sand, clay), moisture in itertools.product(CODES, TEXTURES, MOISTURES):
        soil = soil_record(sand, clay, moisture, code)
        label = f"code {code}, sand {sand}, clay {clay}, moisture {moisture}"
        for active in (False, True):
            yield f"soil {label}, active {active}", "_evaluate_microwave_soil", (frequency, soil, COSINES, active)
        for allow in (False, True):
            yield (f"reflectivity {label}, allow_hallikainen {allow}", "_evaluate_microwave_soil_reflectivity",
                   (frequency, soil, COSINES, allow))
        for i, trunk in enumerate(TRUNKS):
            yield f"trunk-ground {label}, trunk {i}", "_evaluate_microwave_trunk_ground", (frequency, soil, trunk, *ROWS)
    for i, trunk in enumerate(TRUNKS):
        yield f"trunk {i}", "_evaluate_microwave_trunk", (frequency, trunk, COSINES)


def assert_bit_identical(actual, expected, label):
    assert actual.dtype == expected.dtype == np.float32 and actual.shape == expected.shape, label
    differ = actual.view(np.uint32) != expected.view(np.uint32)
    assert not differ.any(), f"{label}: {differ.sum()} values differ, the first at {np.argwhere(differ)[0]}"


@pytest.mark.parametrize("frequency", FREQUENCIES)
def test_microwave_functions_match_the_cpu_module_bit_for_bit(te, tv, frequency):
    results = []
    for label, name, args in microwave_calls(frequency):
        expected = getattr(te, name)(*args)
        assert_bit_identical(getattr(tv, name)(*args), expected, label)
        results.append(expected.ravel())
    values = np.concatenate(results)
    # The table reaches zero rows along the axis, and those of a negative
    # moisture, whose effective temperature is NaN: that soil emits nothing,
    # and takes no part where the semi-empirical model takes its water there.
    # Every row is finite.
    assert np.isfinite(values).all() and (values == 0).any()


GRID = np.array([400.0, 500.0, 550.0, 700.0], np.float32)

OTHER_UNIT_CALLS = [
    ("_irradiance_receiver_contract", ()),
    ("_compile_homogeneous_spectrum", (GRID, [0.1, 0.3, 0.2, 0.4], [1.0, 1.5, 1.2, 0.9], [0.8, 0.85, 0.9, 0.7],
                                       [400.0, 433.3, 612.5, 700.0], 300.0)),
    ("_compile_homogeneous_spectrum", ([], [0.02], [0.5], [-0.3], [1500.0, 10000.0], 280.0)),
    ("_medium_region_stack_transitions", ([(1, 5, 0.5), (2, 7, 1.0), (1, 5, 1.5), (2, 7, 2.0)],)),
    ("_medium_region_stack_transitions", ([(0, r, 0.25 * r) for r in range(9)] + [(0, 3, 9.0), (0, 20, 9.5)],)),
    ("_integrate_srf", (np.random.default_rng(7).uniform(0.0, 1.0, (3, 2, 4)), GRID,
                        [[400.0, 700.0], [480.0, 520.0, 560.0]], [[1.0, 1.0], [0.0, 1.0, 0.5]])),
    ("_integrate_srf", (GRID, GRID, [[420.0, 680.0]], [[0.3, 0.7]])),
]


def as_bits(value):
    """Arrays by their bytes, floats by their value: equal means bit-identical."""
    if isinstance(value, np.ndarray):
        return value.dtype.str, value.shape, value.tobytes()
    if isinstance(value, (tuple, list)):
        return type(value), [as_bits(v) for v in value]
    return type(value), value


@pytest.mark.parametrize("name, args", OTHER_UNIT_CALLS, ids=[call[0] for call in OTHER_UNIT_CALLS])
def test_other_shared_units_match_the_cpu_module(te, tv, name, args):
    assert as_bits(getattr(tv, name)(*args)) == as_bits(getattr(te, name)(*args))


F = 1.4e9
SOIL = soil_record(0.3, 0.2, 0.25, 1.0)
TRUNK = trunk_record(0.8, TILTED)
DOWN, AWAY, UP = (rows[:4] for rows in ROWS)
SOIL_MSG = "soil parameters must be a 1D array with 12 values"
TRUNK_MSG = "trunk parameters must be a 1D array with 7 values"
COS_MSG = "cosines must be a 1D array"
DIR_MSG = "direction and normal arrays must all have shape (N, 3)"

REFUSALS = [
    ("_evaluate_microwave_soil", (F, SOIL[:11], [1.0]), SOIL_MSG),
    ("_evaluate_microwave_soil", (F, SOIL[:11], np.ones((2, 1))), SOIL_MSG),
    ("_evaluate_microwave_soil_reflectivity", (F, SOIL[:11], np.ones((2, 1)), True), SOIL_MSG),
    ("_evaluate_microwave_soil", (F, SOIL, np.ones((2, 1)), True), COS_MSG),
    ("_evaluate_microwave_soil_reflectivity", (F, SOIL, np.ones((2, 1))), COS_MSG),
    ("_evaluate_microwave_trunk", (F, TRUNK[:6], np.ones((2, 1))), TRUNK_MSG),
    ("_evaluate_microwave_trunk", (F, TRUNK, np.ones((2, 1))), COS_MSG),
    ("_evaluate_microwave_trunk_ground", (F, SOIL[:11], TRUNK[:6], DOWN[:, :2], AWAY, UP), SOIL_MSG),
    ("_evaluate_microwave_trunk_ground", (F, SOIL, TRUNK[:6], DOWN[:, :2], AWAY, UP), TRUNK_MSG),
    ("_evaluate_microwave_trunk_ground", (F, SOIL, TRUNK, DOWN, AWAY, UP[:, :2]), DIR_MSG),
    ("_evaluate_microwave_trunk_ground", (F, SOIL, TRUNK, DOWN, AWAY, np.ones((5, 3))), DIR_MSG),
    ("_compile_homogeneous_spectrum", ([], [0.1], [0.1], [0.0], [], -1.0),
     "invalid homogeneous temperature in native precision"),
    ("_integrate_srf", (GRID, GRID, [], []),
     "SRF wavelength and response band lists must be non-empty and have equal lengths"),
    ("_integrate_srf", (GRID, GRID, [[[400.0, 700.0]]], [[1.0, 1.0]]), "SRF wavelength entries must be one-dimensional"),
]


@pytest.mark.parametrize("name, args, message", REFUSALS, ids=[f"{i}{r[0]}" for i, r in enumerate(REFUSALS)])
def test_refusals_match_the_cpu_module(te, tv, name, args, message):
    raised = []
    for module in (te, tv):
        with pytest.raises(Exception) as error:
            getattr(module, name)(*args)
        raised.append((type(error.value), str(error.value)))
    assert raised == [(ValueError, message)] * 2


def test_empty_inputs_give_empty_rows(te, tv):
    empty = np.zeros((0, 3), np.float32)
    for module in (te, tv):
        assert module._evaluate_microwave_soil(F, SOIL, [], active=True).shape == (0, 4)
        assert module._evaluate_microwave_soil_reflectivity(F, SOIL, []).shape == (0, 2)
        assert module._evaluate_microwave_trunk(F, TRUNK, []).shape == (0, 4)
        assert module._evaluate_microwave_trunk_ground(F, SOIL, TRUNK, empty, empty, empty).shape == (0, 2)


def test_keyword_calls_and_defaults(tv):
    hallikainen = soil_record(0.3, 0.2, 0.25, 2.0)
    cos = COSINES[:6]
    assert_bit_identical(tv._evaluate_microwave_soil(frequency=F, parameters=hallikainen, cosines=cos),
                         tv._evaluate_microwave_soil(F, hallikainen, cos, False), "active default")
    assert not np.array_equal(tv._evaluate_microwave_soil(F, hallikainen, cos),
                              tv._evaluate_microwave_soil(F, hallikainen, cos, active=True))
    assert_bit_identical(
        tv._evaluate_microwave_soil_reflectivity(cosines=cos, parameters=hallikainen, frequency=F),
        tv._evaluate_microwave_soil_reflectivity(F, hallikainen, cos, False), "allow_hallikainen default")
    assert not np.array_equal(tv._evaluate_microwave_soil_reflectivity(F, hallikainen, cos),
                              tv._evaluate_microwave_soil_reflectivity(F, hallikainen, cos, allow_hallikainen=True))
    assert_bit_identical(tv._evaluate_microwave_trunk(cosines=cos, parameters=TRUNK, frequency=F),
                         tv._evaluate_microwave_trunk(F, TRUNK, cos), "trunk by keyword")
    assert_bit_identical(
        tv._evaluate_microwave_trunk_ground(ground_normals=UP, directions_to_ground=AWAY, directions_to_trunk=DOWN,
                                            trunk_parameters=TRUNK, soil_parameters=SOIL, frequency=F),
        tv._evaluate_microwave_trunk_ground(F, SOIL, TRUNK, DOWN, AWAY, UP), "trunk-ground by keyword")


def test_int_frequency_lists_float64_and_strided_views(tv):
    cos = COSINES[:12]
    expected = tv._evaluate_microwave_soil(F, SOIL, cos[::2].copy(), True)
    for frequency, soil, cosines in ((int(F), SOIL, cos[::2]), (F, SOIL.tolist(), cos[::2].tolist()),
                                     (F, SOIL.astype(np.float64), cos.astype(np.float64)[::2])):
        assert_bit_identical(tv._evaluate_microwave_soil(frequency, soil, cosines, True), expected, str(type(soil)))

    wide = np.zeros((4, 6), np.float32)
    wide[:, 1::2] = DOWN
    expected = tv._evaluate_microwave_trunk_ground(F, SOIL, TRUNK, DOWN, AWAY, UP)
    assert_bit_identical(
        tv._evaluate_microwave_trunk_ground(int(F), SOIL.astype(np.float64), TRUNK.tolist(), wide[:, 1::2],
                                            AWAY.tolist(), UP.astype(np.float64)), expected, "trunk-ground")
    assert_bit_identical(tv._evaluate_microwave_trunk(F, TRUNK.tolist(), cos[::3]),
                         tv._evaluate_microwave_trunk(F, TRUNK, cos[::3].copy()), "trunk")


# Nadir reflectivity Gamma = |(1 - sqrt(eps)) / (1 + sqrt(eps))|^2 of smooth soils at 293.15 K, from the models'
# formulas evaluated in float64. The semi-empirical real part follows the alpha-power mixing rule
# eps'^0.65 = m^beta' eps_fw'^0.65 + 1.833173 - m.
NADIR = [
    # model code, frequency, sand, clay, moisture, Gamma
    (0.0, 1.4e9, 0.3, 0.2, 0.25, 0.3205697),  # refractive mixing, eps 12.9607 - j1.0981
    (0.0, 1.4e9, 0.3, 0.2, 0.05, 0.0948607),  # refractive mixing, eps 3.5562 - j0.2487
    (1.0, 1.4e9, 0.3, 0.2, 0.25, 0.3271780),  # semi-empirical, eps 13.3158 - j1.7145
    (1.0, 5.3e9, 0.3, 0.2, 0.25, 0.3187326),  # semi-empirical, eps 12.5985 - j2.2322
    (1.0, 1.4e9, 0.3, 0.2, 0.0, 0.0524244),  # dry soil: eps = 1.833173^(1/0.65), no loss
    (1.0, 1.4e9, 0.9, 0.0, 0.05, 0.1852827),  # sand: the free-water loss would be -152.9, taken as 0; eps 6.3077
]


@pytest.mark.parametrize("code, frequency, sand, clay, moisture, gamma", NADIR)
def test_nadir_soil_reflectivity_and_emission(tv, code, frequency, sand, clay, moisture, gamma):
    soil = soil_record(sand, clay, moisture, code, roughness=0.0, mixing=0.0, surface=293.15, deep=293.15)
    np.testing.assert_allclose(tv._evaluate_microwave_soil_reflectivity(frequency, soil, [1.0])[0], [gamma] * 2,
                               rtol=2e-5)
    emission = 293.15 * (1.0 - gamma)
    np.testing.assert_allclose(tv._evaluate_microwave_soil(frequency, soil, [1.0])[0],
                               [emission, emission, gamma, gamma], rtol=2e-5)


def test_nadir_trunk_reflectivity_takes_debye_free_water(tv):
    # Water content 0.8 at 1.4 GHz and 20 C: 0.12 bound (Debye, tau 4e-11 s) and 0.28 free water of
    # 79.59 - j6.09, so eps = 29.5516 - j3.6903 and Gamma = 0.4772166 (free water at omega times the
    # relaxation polynomial, 64.44 - j30.53, would give 0.46906).
    gamma = 0.4772166
    trunk = trunk_record(0.8, VERTICAL, temperature=293.15)
    emission = 293.15 * (1.0 - gamma)
    np.testing.assert_allclose(tv._evaluate_microwave_trunk(1.4e9, trunk, [1.0])[0],
                               [emission, emission, gamma, gamma], rtol=2e-5)
