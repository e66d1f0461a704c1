"""The LiDAR survey and return-timeline units on Vulkan: the CPU module's
bodies, bound again."""

import math
import struct

import numpy as np
import pytest

from test_lidar_survey_unit import declaration

C = 299792458.0
MASK = (1 << 64) - 1


def splitmix64_finaliser(z):
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
    return z ^ (z >> 31)


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


LEGS = [
    {"kind": "waypoint", "x": 0.0, "y": 0.0, "z": 10.0, "active": False},
    {"kind": "waypoint", "x": 0.0, "y": 5.0, "z": None, "active": True},
    {"kind": "waypoint", "x": 5.0, "y": 5.0, "z": None, "active": True},
]


@pytest.mark.parametrize("survey", [declaration(), declaration("uav", pulse_rate=1000.0),
                                    declaration("vehicle", LEGS, pulse_rate=200.0, optics="rotating")])
def test_survey_compiles_as_on_the_processor(tv, te, survey):
    gpu, cpu = tv.compile_lidar_survey(survey), te.compile_lidar_survey(survey)
    assert list(gpu) == list(cpu)
    assert (gpu["compiler_backend"], cpu["compiler_backend"]) == ("vulkan", "embree")
    np.testing.assert_array_equal(gpu["pulses"], cpu["pulses"])
    np.testing.assert_array_equal(gpu["times_seconds"], cpu["times_seconds"])
    assert gpu["native"] is True


def test_timeline_identity_is_order_free_splitmix64(tv):
    times = [0.25, 1.5, 3.0]
    rows = np.array([[0, 0, 0, 1, 1, 1, r, p] for r, p in [(150.0, 1), (2.5, 0), (40.0, 2)]], np.float32)
    out = tv._compile_lidar_return_timeline(rows, times)
    assert out["arrival_times"][0] == pytest.approx(1.5 + 1.000692286e-6, abs=1e-15)
    expected = 0
    for r, p in [(150.0, 1), (2.5, 0), (40.0, 2)]:
        emission = times[p]
        arrival = emission + 2.0 * float(np.float32(r)) / C
        expected ^= splitmix64_finaliser(bits(emission) ^ splitmix64_finaliser(bits(arrival)))
    assert out["summary"]["identity_xor"] == expected
    reversed_rows = tv._compile_lidar_return_timeline(rows[::-1].copy(), times)
    assert reversed_rows["summary"]["identity_xor"] == expected


@pytest.mark.parametrize("row, message", [([0, 0, 0, 1, 1, 1, 3.0, 2.5], "invalid pulse_index"),
                                          ([0, 0, 0, 1, 1, 1, -1.0, 0], "invalid range")])
def test_timeline_refuses_invalid_records(tv, row, message):
    with pytest.raises(RuntimeError, match="native LiDAR return contains an " + message):
        tv._compile_lidar_return_timeline(np.array([row], np.float32), [0.0, 1.0, 2.0])
