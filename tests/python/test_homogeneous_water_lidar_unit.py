import math

import numpy as np
import pytest

KEYS = [
    "interface_reflectance",
    "interface_transmission_product",
    "volume_backscatter",
    "bottom_echo",
    "interface_arrival_time_seconds",
    "volume_arrival_time_seconds",
    "bottom_arrival_time_seconds",
    "status",
    "valid",
    "interface_bin",
    "volume_bin",
    "bottom_bin",
    "backend",
    "workflow",
    "executor",
    "native",
    "pipeline_create_jit_seconds",
    "dispatch_seconds",
]

R_NORMAL = ((1.0 - 1.333) / (1.0 + 1.333)) ** 2


def run(te, **request):
    return te._debug_homogeneous_water_lidar_embree(request)


def test_empty_request_is_air_over_water_at_normal_incidence(te):
    r = run(te)
    assert list(r) == KEYS
    assert r["valid"] is True and r["status"] == 0
    assert r["interface_reflectance"] == pytest.approx(0.020373184, rel=1e-7)
    assert r["interface_transmission_product"] == pytest.approx(0.95966876, rel=1e-7)
    assert r["volume_backscatter"] == 0.0 and r["bottom_echo"] == 0.0
    assert [r[k] for k in KEYS[4:7]] == [0.0, 0.0, 0.0]
    assert [r[k] for k in KEYS[9:12]] == [0, 0, 0]
    assert r["backend"] == "embree"
    assert r["workflow"] == "_homogeneous_water_lidar_debug"
    assert r["executor"] == "embree.cpp.homogeneous_water_lidar"
    assert r["native"] is True
    assert r["pipeline_create_jit_seconds"] == 0.0 and r["dispatch_seconds"] >= 0.0


@pytest.mark.parametrize(
    "request_, status, valid",
    [
        ({"deep_water_leaving": True}, 2, False),
        ({"macro_wave_mesh": True, "cox_munk_micro_roughness": True, "mesh_contains_micro_roughness": True}, 3, False),
        ({"macro_wave_mesh": True, "mesh_contains_micro_roughness": True}, 0, True),
        ({"scattering": 0.1}, 0, True),  # the phase function defaults to 0 for scattering water
        ({"scattering": 0.1, "phase_function_id": -1}, 0, False),
        ({"sample_depth_m": 2.0, "water_depth_m": 1.0}, 0, False),
        ({"waveform_range_resolution_m": 0.0}, 0, False),
        ({"waveform_num_bins": 0}, 0, False),
    ],
)
def test_status_and_validity(te, request_, status, valid):
    r = run(te, **request_)
    assert list(r) == KEYS
    assert (r["status"], r["valid"]) == (status, valid)
    if not valid:
        assert [r[k] for k in KEYS[:7]] == [0.0] * 7
        assert [r[k] for k in KEYS[9:12]] == [-1, -1, -1]


def test_air_path_time_and_bin(te):
    r = run(te, air_path_m=100.0)
    assert r["interface_arrival_time_seconds"] == float(np.float32(6.671281903963041e-07))
    assert r["interface_bin"] == 1000
    # Half a step before the window: outside it, not booked into bin 0.
    assert run(te, air_path_m=100.0, waveform_minimum_range_m=100.05)["interface_bin"] == -1
    assert run(te, air_path_m=100.0, waveform_minimum_range_m=100.0)["interface_bin"] == 0
    # The window ends after waveform_num_bins steps.
    assert run(te, air_path_m=100.0, waveform_num_bins=1000)["interface_bin"] == -1


@pytest.mark.parametrize("g, p", [(0.0, 0.07957747), (0.9, 0.00220436)])
def test_volume_echo_is_henyey_greenstein_backscatter(te, g, p):
    # Unit scattering in a unit layer at the surface: the echo is p times the
    # two-way surface transmission.
    r = run(te, scattering=1.0, sample_thickness_m=1.0, phase_asymmetry=g)
    assert r["volume_backscatter"] / r["interface_transmission_product"] == pytest.approx(p, rel=1e-5)


def test_bottom_and_volume_echoes_attenuate_with_depth(te):
    a, s, depth, sample, thick = 0.1, 0.05, 4.0, 1.5, 0.25
    r = run(
        te,
        absorption=a,
        scattering=s,
        water_depth_m=depth,
        sample_depth_m=sample,
        sample_thickness_m=thick,
        pulse_energy=2.0,
        receiver_geometric_factor=0.5,
        bottom_projected_response=0.3,
        air_path_m=10.0,
    )
    k = 2.0 * 0.5 * (1.0 - R_NORMAL) ** 2
    assert r["bottom_echo"] == pytest.approx(k * 0.3 * math.exp(-2 * (a + s) * depth), rel=1e-5)
    p = 1.0 / (4.0 * math.pi)
    assert r["volume_backscatter"] == pytest.approx(p * s * k * thick * math.exp(-2 * (a + s) * sample), rel=1e-5)
    c = 299792458.0
    assert r["bottom_arrival_time_seconds"] == pytest.approx(2 * (10.0 + 1.34 * depth) / c, rel=1e-6)
    assert r["bottom_bin"] == math.floor((10.0 + 1.34 * depth) / 0.1)


def test_conversion_failures(te):
    for bad in ({"waveform_num_bins": 1.5}, {"water_depth_m": None}):
        with pytest.raises(RuntimeError):
            te._debug_homogeneous_water_lidar_embree(bad)
    with pytest.raises(TypeError):
        te._debug_homogeneous_water_lidar_embree([("air_path_m", 1.0)])

    class Request(dict):
        pass

    assert te._debug_homogeneous_water_lidar_embree(Request(deep_water_leaving=True))["status"] == 2
