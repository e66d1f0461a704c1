import math
import os

import numpy as np
import pytest

F = 1.4e9
# sand, clay, moisture, h, N_V, N_H, Q, T_s, T_d, model code, rms height, reserved
SOIL = np.array([0.515, 0.134, 0.1, 0.0, 0.0, 0.0, 0.0, 300.0, 290.0, 1.0, 0.01, 0.0], np.float32)
# radius, length, moisture, temperature, axis
TRUNK = np.array([0.15, 6.0, 0.8, 293.0, 0.0, 0.0, 1.0], np.float32)
DOWN = np.array([[0.6, 0.0, -0.8], [0.0, 0.6, -0.8], [0.48, 0.36, -0.8]], np.float32)
UP = np.array([[0.0, 0.0, 1.0]] * 3, np.float32)


def soil(**changes):
    fields = ["sand", "clay", "moisture", "h", "nv", "nh", "q", "ts", "td", "code", "rms"]
    p = SOIL.copy()
    for key, value in changes.items():
        p[fields.index(key)] = value
    return p


def test_unit_functions_shapes_and_passive_default(te):
    cos = np.array([1.0, 0.5, -0.5], np.float32)
    passive = te._evaluate_microwave_soil(F, SOIL, cos)
    assert passive.dtype == np.float32 and passive.shape == (3, 4)
    np.testing.assert_array_equal(passive, te._evaluate_microwave_soil(F, SOIL, cos, active=False))
    np.testing.assert_array_equal(passive[1], passive[2])
    assert te._evaluate_microwave_soil(F, SOIL, cos, active=True).shape == (3, 4)
    assert te._evaluate_microwave_soil_reflectivity(F, SOIL, cos).shape == (3, 2)
    assert te._evaluate_microwave_trunk(F, TRUNK, cos).shape == (3, 4)
    assert te._evaluate_microwave_trunk_ground(F, SOIL, TRUNK, DOWN, DOWN, UP).shape == (3, 2)


def test_empty_inputs_give_empty_outputs(te):
    empty = np.zeros(0, np.float32)
    rows = np.zeros((0, 3), np.float32)
    assert te._evaluate_microwave_soil(F, SOIL, empty, active=True).shape == (0, 4)
    assert te._evaluate_microwave_soil_reflectivity(F, SOIL, empty).shape == (0, 2)
    assert te._evaluate_microwave_trunk(F, TRUNK, []).shape == (0, 4)
    assert te._evaluate_microwave_trunk_ground(F, SOIL, TRUNK, rows, rows, rows).shape == (0, 2)


def test_reference_values(te):
    # Smooth passive soil: TB = (1 - Gamma) T_eff with T_eff(m=0.1, 300 K, 290 K) = 297.19 K.
    row = te._evaluate_microwave_soil(F, SOIL, [0.6])[0]
    assert row[0] / (1.0 - row[2]) == pytest.approx(297.19, abs=0.01)
    assert row[1] / (1.0 - row[3]) == pytest.approx(297.19, abs=0.01)
    # Hallikainen loam at L band, 10.93 - j1.82, seen at normal incidence.
    k = np.sqrt(np.complex128(10.932 - 1.819j))
    expected = abs((1 - k) / (1 + k)) ** 2
    got = te._evaluate_microwave_soil_reflectivity(F, soil(moisture=0.2, code=2.0), [1.0], allow_hallikainen=True)
    np.testing.assert_allclose(got[0], [expected, expected], rtol=2e-4)
    # Dry wood is eps = 1.5 exactly.
    dry = TRUNK.copy()
    dry[2] = 0.0
    r0 = ((1 - math.sqrt(1.5)) / (1 + math.sqrt(1.5))) ** 2
    np.testing.assert_allclose(te._evaluate_microwave_trunk(F, dry, [1.0])[0], [(1 - r0) * 293, (1 - r0) * 293, r0, r0],
                               rtol=1e-6)


def test_model_code_selection_including_nan(te):
    cos = [0.8]
    base = te._evaluate_microwave_soil(F, soil(code=1.0), cos, active=True)
    for code in (float("nan"), 7.0, 3.0, -1.0, 1e30, -float("inf")):
        np.testing.assert_array_equal(te._evaluate_microwave_soil(F, soil(code=code), cos, active=True), base)
    np.testing.assert_array_equal(te._evaluate_microwave_soil(F, soil(code=2.9), cos, active=True),
                                  te._evaluate_microwave_soil(F, soil(code=2.0), cos, active=True))
    np.testing.assert_array_equal(te._evaluate_microwave_soil(F, soil(code=-0.5), cos, active=True),
                                  te._evaluate_microwave_soil(F, soil(code=0.0), cos, active=True))
    assert not np.array_equal(te._evaluate_microwave_soil(F, soil(code=0.0), cos, active=True), base)
    # Code 2 is the Hallikainen model only for backscatter and for the flat-soil reflectivities when allowed:
    # emission, and the reflectivities by default, take the semi-empirical model for it.
    wet = dict(moisture=0.25)
    assert not np.array_equal(te._evaluate_microwave_soil(F, soil(code=2.0, **wet), cos, active=True),
                              te._evaluate_microwave_soil(F, soil(code=1.0, **wet), cos, active=True))
    np.testing.assert_array_equal(te._evaluate_microwave_soil(F, soil(code=2.0, **wet), cos),
                                  te._evaluate_microwave_soil(F, soil(code=1.0, **wet), cos))
    np.testing.assert_array_equal(te._evaluate_microwave_soil_reflectivity(F, soil(code=2.0, **wet), cos),
                                  te._evaluate_microwave_soil_reflectivity(F, soil(code=1.0, **wet), cos))
    assert not np.array_equal(
        te._evaluate_microwave_soil_reflectivity(F, soil(code=2.0, **wet), cos, allow_hallikainen=True),
        te._evaluate_microwave_soil_reflectivity(F, soil(code=1.0, **wet), cos))


def test_dry_semi_empirical_soil_is_finite(te):
    dry = soil(moisture=0.0)
    for active in (False, True):
        assert np.isfinite(te._evaluate_microwave_soil(F, dry, [1.0, 0.3, 0.0], active=active)).all()
    assert np.isfinite(te._evaluate_microwave_soil_reflectivity(F, dry, [1.0, 0.3])).all()
    assert np.isfinite(te._evaluate_microwave_trunk_ground(F, dry, TRUNK, DOWN, DOWN, UP)).all()


def readme_microwave_texts():
    """The README's microwave bullet and its note on frequencies in GHz, on one line each."""
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "README.md"), encoding="utf-8") as f:
        text = f.read()
    bullets = [text.split(start, 1)[1].split("\n- ", 1)[0] for start in ("- **Microwave.**", "- Microwave frequencies")]
    return [" ".join(b.split()) for b in bullets]


def emits(te, frequency, temperature, **changes):
    """Whether the soil emits at that temperature rather than being refused for its permittivity."""
    try:
        te._evaluate_microwave_soil(frequency, soil(ts=temperature, td=temperature, **changes), [1.0])
    except ValueError as refused:
        assert "has no finite permittivity" in str(refused)
        return False
    return True


WET_CLAY = dict(sand=0.2, clay=0.4, moisture=0.3, code=1.0)


def test_what_the_guide_says_of_hertz_and_of_frozen_soil_holds(te):
    bullet, hertz = readme_microwave_texts()
    # 1.4 taken as hertz: a moist refractive-mixing soil reflects like a metal, up to its roughness loss.
    flat = te._evaluate_microwave_soil_reflectivity(1.4, soil(code=0.0, moisture=0.3), [1.0])[0]
    assert flat.min() > 0.999 and te._evaluate_microwave_soil_reflectivity(F, soil(code=0.0), [1.0]).max() < 0.5
    rough = te._evaluate_microwave_soil(1.4, soil(code=0.0, h=0.1), [1.0])[0, 2:]
    np.testing.assert_allclose(rough, math.exp(-0.1), atol=1e-3)
    assert f"{rough[0]:.2f} at nadir for h = 0.1" in hertz
    # The semi-empirical model extrapolates liquid water below freezing: a wet clay's brightness falls as it warms.
    warm = {t: te._evaluate_microwave_soil(F, soil(ts=t, td=t, **WET_CLAY), [1.0])[0, 0] for t in (213.0, 243.0)}
    assert f"from {warm[213.0]:.0f} K at 213 K to {warm[243.0]:.0f} K at 243 K" in bullet
    # Lower still a moist soil is refused over a band of temperatures that shrinks as the frequency grows; a dry
    # soil never is.
    assert "at 1.4 GHz at every temperature above 0 K up to 212 K" in bullet
    assert [emits(te, 1.4e9, t, **WET_CLAY) for t in (0.5, 100.0, 212.0, 212.5)] == [False, False, False, True]
    assert "at 3 GHz from about 84 K to 206.5 K" in bullet
    assert [emits(te, 3e9, t, **WET_CLAY) for t in (83.0, 85.0, 206.5, 207.0)] == [True, False, False, True]
    assert "from 5 GHz up at none (a dry soil, moisture 0, never)" in bullet
    assert all(emits(te, f, t, **WET_CLAY) for f in (5e9, 1e10) for t in np.arange(1.0, 274.0, 1.0))
    assert all(emits(te, 1.4e9, t, **dict(WET_CLAY, moisture=0.0)) for t in np.arange(1.0, 274.0, 1.0))


def trunk(temperature):
    p = TRUNK.copy()
    p[3] = temperature
    return p


def too_hot(what, value):
    return f"{what} is {value} K, above 1e+09 K, the hottest temperature that emits"


NODES = [1.0, 0.5]
# The one temperature rule on the emission rows, which the GPU runs take as their tables. 0 K and below and NaN emit
# nothing: a soil of the semi-empirical model, which takes its water at its effective temperature, and a trunk, whose
# wood does, then take no part (rows of 0, backscatter too); a refractive-mixing soil keeps its reflectivities, which
# read no temperature, as its backscatter does. Above 1e9 K, the hottest that emits, a temperature the rows read is
# refused; one that emits but for which the model gives no finite permittivity, too.
COLD = {"0 K": 0.0, "-300 K": -300.0, "NaN": math.nan}
TEMPERATURE_RULE = [
    *[(f"semi-empirical soil at {label}", lambda te, t=t: te._evaluate_microwave_soil(F, soil(ts=t, td=t), NODES),
       np.zeros((2, 4))) for label, t in COLD.items()],
    ("semi-empirical soil backscatter at NaN",
     lambda te: te._evaluate_microwave_soil(F, soil(ts=np.nan, td=np.nan), NODES, active=True), np.zeros((2, 4))),
    ("refractive-mixing soil at -300 K",
     lambda te: te._evaluate_microwave_soil(F, soil(ts=-300.0, td=-300.0, code=0.0), NODES)[:, :2], np.zeros((2, 2))),
    ("its reflectivities at -300 K",
     lambda te: te._evaluate_microwave_soil(F, soil(ts=-300.0, td=-300.0, code=0.0), NODES)[:, 2:],
     lambda te: te._evaluate_microwave_soil(F, soil(code=0.0), NODES)[:, 2:]),
    ("its backscatter at an infinite temperature",
     lambda te: te._evaluate_microwave_soil(F, soil(ts=np.inf, td=np.inf, code=0.0), NODES, active=True),
     lambda te: te._evaluate_microwave_soil(F, soil(code=0.0), NODES, active=True)),
    *[(f"trunk at {label}", lambda te, t=t: te._evaluate_microwave_trunk(F, trunk(t), NODES), np.zeros((2, 4)))
      for label, t in COLD.items()],
    ("surface temperature of 1.5e9 K", lambda te: te._evaluate_microwave_soil(F, soil(ts=1.5e9), NODES),
     too_hot("soil surface temperature (parameters[7])", "1.5e+09")),
    ("infinite deep temperature, backscatter", lambda te: te._evaluate_microwave_soil(F, soil(td=np.inf), NODES, True),
     too_hot("soil deep temperature (parameters[8])", "inf")),
    ("semi-empirical soil at 1e9 K", lambda te: te._evaluate_microwave_soil(F, soil(ts=1e9, td=1e9), NODES),
     "soil (parameters) has no finite permittivity at its effective temperature of 1e+09 K"),
    ("trunk at 1.5e9 K", lambda te: te._evaluate_microwave_trunk(F, trunk(1.5e9), NODES),
     too_hot("trunk temperature (parameters[3])", "1.5e+09")),
    ("trunk at 1e9 K", lambda te: te._evaluate_microwave_trunk(F, trunk(1e9), NODES),
     "trunk (parameters) has no finite permittivity at its temperature of 1e+09 K"),
]


@pytest.mark.parametrize("name, call, expected", TEMPERATURE_RULE, ids=[c[0] for c in TEMPERATURE_RULE])
def test_emission_rows_follow_the_temperature_rule(te, name, call, expected):
    if isinstance(expected, str):
        with pytest.raises(ValueError) as refused:
            call(te)
        assert str(refused.value) == expected
    else:
        np.testing.assert_array_equal(call(te), expected(te) if callable(expected) else expected)


def test_array_conversion_lists_float64_and_strided_views(te):
    cos32 = np.array([0.9, 0.1, 0.7, 0.2, 0.5, 0.3], np.float32)
    expected = te._evaluate_microwave_soil(F, SOIL, cos32[::2].copy(), active=True)
    for cos in (cos32[::2], cos32.astype(np.float64)[::2], [0.9, 0.7, 0.5]):
        np.testing.assert_array_equal(te._evaluate_microwave_soil(F, SOIL, cos, active=True), expected)
    np.testing.assert_array_equal(te._evaluate_microwave_soil(int(F), SOIL.astype(np.float64).tolist(), cos32[::2],
                                                              active=True), expected)

    wide = np.zeros((3, 6), np.float32)
    wide[:, ::2] = DOWN
    expected = te._evaluate_microwave_trunk_ground(F, SOIL, TRUNK, DOWN, DOWN, UP)
    np.testing.assert_array_equal(
        te._evaluate_microwave_trunk_ground(F, SOIL, TRUNK.astype(np.float64), wide[:, ::2], DOWN.tolist(), UP),
        expected)
    np.testing.assert_array_equal(
        te._evaluate_microwave_trunk_ground(ground_normals=UP, directions_to_ground=DOWN, trunk_parameters=TRUNK,
                                            directions_to_trunk=DOWN, soil_parameters=SOIL, frequency=F),
        expected)
    np.testing.assert_array_equal(te._evaluate_microwave_trunk(F, np.append(TRUNK, 5.0), [0.4]),
                                  te._evaluate_microwave_trunk(F, TRUNK, [0.4]))
    np.testing.assert_array_equal(te._evaluate_microwave_soil(F, np.append(SOIL, 9.0), [0.4]),
                                  te._evaluate_microwave_soil(F, SOIL, [0.4]))


SOIL_MSG = "soil parameters must be a 1D array with 12 values"
TRUNK_MSG = "trunk parameters must be a 1D array with 7 values"
COS_MSG = "cosines must be a 1D array"
DIR_MSG = r"direction and normal arrays must all have shape \(N, 3\)"
FREQUENCY_MSG = "microwave frequency must be finite and positive"


@pytest.mark.parametrize("call, message", [
    (lambda te: te._evaluate_microwave_soil(F, SOIL[:11], [1.0]), SOIL_MSG),
    (lambda te: te._evaluate_microwave_soil(F, SOIL.reshape(3, 4), [1.0]), SOIL_MSG),
    (lambda te: te._evaluate_microwave_soil(F, SOIL[:11], np.ones((2, 1))), SOIL_MSG),
    (lambda te: te._evaluate_microwave_soil(F, SOIL, np.ones((2, 1)), active=True), COS_MSG),
    (lambda te: te._evaluate_microwave_soil_reflectivity(F, SOIL, 0.5), COS_MSG),
    (lambda te: te._evaluate_microwave_trunk(F, TRUNK[:6], [1.0]), TRUNK_MSG),
    (lambda te: te._evaluate_microwave_trunk(F, TRUNK[:6], np.ones((2, 1))), TRUNK_MSG),
    (lambda te: te._evaluate_microwave_trunk(F, TRUNK, np.ones((2, 1))), COS_MSG),
    (lambda te: te._evaluate_microwave_trunk_ground(F, SOIL[:11], TRUNK[:6], DOWN, DOWN, UP), SOIL_MSG),
    (lambda te: te._evaluate_microwave_trunk_ground(F, SOIL, TRUNK[:6], DOWN[:, :2], DOWN, UP), TRUNK_MSG),
    (lambda te: te._evaluate_microwave_trunk_ground(F, SOIL, TRUNK, DOWN[:, :2], DOWN, UP), DIR_MSG),
    (lambda te: te._evaluate_microwave_trunk_ground(F, SOIL, TRUNK, np.ones((4, 3)), np.ones((4, 3)),
                                                    np.ones((5, 3))), DIR_MSG),
    (lambda te: te._evaluate_microwave_trunk_ground(F, SOIL, TRUNK, DOWN.ravel(), DOWN, UP), DIR_MSG),
    # The frequency comes first, a value that converts to no 32-bit float included.
    (lambda te: te._evaluate_microwave_soil(math.nan, SOIL[:11], [1.0]), FREQUENCY_MSG),
    (lambda te: te._evaluate_microwave_soil_reflectivity(0.0, SOIL, [1.0]), FREQUENCY_MSG),
    (lambda te: te._evaluate_microwave_trunk(-F, TRUNK, [1.0]), FREQUENCY_MSG),
    (lambda te: te._evaluate_microwave_trunk_ground(1e39, SOIL, TRUNK, DOWN, DOWN, UP), FREQUENCY_MSG),
])
def test_shape_errors_name_the_first_bad_argument(te, call, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        call(te)


def test_unconvertible_arguments_raise_type_error(te):
    with pytest.raises(TypeError):
        te._evaluate_microwave_soil("1.4e9", SOIL, [1.0])
    with pytest.raises(TypeError):
        te._evaluate_microwave_trunk(F, TRUNK, ["a"])
