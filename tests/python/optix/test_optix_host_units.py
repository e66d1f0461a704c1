"""The host units the OptiX module binds as every module does: the CPU
module's results, its refusals, and "optix" as the survey's compiler."""

import numpy as np
import pytest
from test_lidar_survey_unit import declaration


@pytest.mark.parametrize("survey", [declaration(), declaration("uav", pulse_rate=1000.0)])
def test_survey_compiles_as_on_the_processor(to, te, survey):
    gpu, cpu = to.compile_lidar_survey(survey), te.compile_lidar_survey(survey)
    assert list(gpu) == list(cpu)
    assert (gpu["compiler_backend"], cpu["compiler_backend"]) == ("optix", "embree")
    np.testing.assert_array_equal(gpu["pulses"], cpu["pulses"])
    np.testing.assert_array_equal(gpu["times_seconds"], cpu["times_seconds"])
    assert gpu["native"] is True


def test_survey_refusal_is_the_processors(to):
    with pytest.raises(ValueError, match="^unsupported native LiDAR survey declaration schema$"):
        to.compile_lidar_survey(dict(declaration(), schema_revision=2))


@pytest.mark.parametrize("args", [
    ([], [0.25], [0.5], [0.3], [400.0, 900.0, 2500.0], 0.0),
    ([400.0, 500.0, 650.0], [1.0, 3.0, 0.5], [0.2], [0.1, -0.2, 0.9], [400.0, 431.7, 500.0, 612.0, 650.0], 293.15),
    ([550.0], [0.0], [0.0], [0.0], [550.0], 0.0),
])
def test_homogeneous_spectrum_is_the_processors(to, te, args):
    values, max_ext, max_sca = to._compile_homogeneous_spectrum(*args)
    expected = te._compile_homogeneous_spectrum(*args)
    assert values.dtype == np.float32
    np.testing.assert_array_equal(values, expected[0])
    assert (max_ext, max_sca) == expected[1:]


@pytest.mark.parametrize("args, error", [
    (([400.0, 500.0], [1.0, 3.0], [0.0], [0.0], [500.1], 300.0), ValueError),
    (([], [1.0], [1.0], [0.0], [450.0], -1.0), ValueError),
    (([], "1", [1.0], [0.0], [450.0], 300.0), TypeError),
])
def test_homogeneous_spectrum_refusals_are_the_processors(to, te, args, error):
    with pytest.raises(error) as gpu:
        to._compile_homogeneous_spectrum(*args)
    with pytest.raises(error) as cpu:
        te._compile_homogeneous_spectrum(*args)
    assert str(gpu.value) == str(cpu.value)
