import numpy as np
import pytest

C = 299792458.0


@pytest.mark.parametrize(
    "args, code",
    [((True, True), 1), ((True, False), 2), ((False, True), 0), ((False, False), 0),
     ((np.bool_(True), None), 2)],
)
def test_trace_event(te, args, code):
    assert te._classify_lidar_trace_event(*args) == code


@pytest.mark.parametrize(
    "args, code",
    [((True, 1e-6), 3), ((True, 0.0), 2), ((True, 9.9e-7), 2), ((False, 1.0), 0), ((True, float("nan")), 3)],
)
def test_surface_event(te, args, code):
    assert te._classify_lidar_surface_event(*args) == code


@pytest.mark.parametrize(
    "args, code",
    [
        ((True, 0.0, 1.0), 2),
        ((True, -1.0, 1.0), 2),
        ((True, 1.0, 0.0), 3),
        ((True, 1.0, 1.0), 4),
        ((False, 1.0, 1.0), 0),
        ((True, float("nan"), 0.0), 3),
        ((True, 1.0, float("nan")), 4),
    ],
)
def test_volume_event(te, args, code):
    assert te._classify_lidar_volume_event(*args) == code


def test_classifier_keywords(te):
    assert te._classify_lidar_volume_event(has_active_medium=True, directional_extinction=1.0, contribution=1.0) == 4
    assert te._classify_lidar_surface_event(range_accepted=True, absolute_incidence_cosine=0.5) == 3
    assert te._classify_lidar_trace_event(hit=True, hit_is_medium_boundary=False) == 2


def records(*rows):
    return np.array([[0, 0, 0, 1, 1, 1, r, p] for r, p in rows], np.float32).reshape(-1, 8)


def test_timeline(te):
    times = [0.5, 2.0]
    out = te._compile_lidar_return_timeline(records((150.0, 1), (0.0, 0)), times)
    assert list(out) == ["emission_times", "arrival_times", "summary"]
    assert out["emission_times"].dtype == np.float64
    assert out["emission_times"].tolist() == [2.0, 0.5]
    assert out["arrival_times"].tolist() == [2.0 + 300.0 / C, 0.5]
    summary = out["summary"]
    assert list(summary) == ["num_returns", "min_emission_seconds", "max_emission_seconds", "min_arrival_seconds",
                             "max_arrival_seconds", "identity_xor"]
    assert summary["num_returns"] == 2
    assert (summary["min_emission_seconds"], summary["max_emission_seconds"]) == (0.5, 2.0)
    assert (summary["min_arrival_seconds"], summary["max_arrival_seconds"]) == (0.5, 2.0 + 300.0 / C)
    assert 0 < summary["identity_xor"] < 2**64
    swapped = te._compile_lidar_return_timeline(records((0.0, 0), (150.0, 1)), times)
    assert swapped["arrival_times"].tolist() == [0.5, 2.0 + 300.0 / C]
    assert swapped["summary"] == summary


def test_empty_timeline(te):
    out = te._compile_lidar_return_timeline(np.zeros((0, 8), np.float32), [1.0])
    assert out["emission_times"].shape == (0,) and out["arrival_times"].shape == (0,)
    assert out["summary"] == {"num_returns": 0, "min_emission_seconds": 0.0, "max_emission_seconds": 0.0,
                              "min_arrival_seconds": 0.0, "max_arrival_seconds": 0.0, "identity_xor": 0}


@pytest.mark.parametrize(
    "points, times, error, message",
    [
        (np.zeros((2, 7)), [0.0], ValueError, "points must be a contiguous float32 [N, 8] array"),
        (np.zeros(8), [0.0], ValueError, "points must be a contiguous float32 [N, 8] array"),
        (np.zeros((1, 8)), [], ValueError, "pulse_times must be a non-empty float64 [N] array"),
        (np.zeros((1, 8)), [[0.0]], ValueError, "pulse_times must be a non-empty float64 [N] array"),
        (np.zeros((1, 8)), [0.0, np.inf], ValueError, "transient pulse emission times must be finite"),
        (records((1.0, 1.5)), [0.0, 1.0], RuntimeError, "native LiDAR return contains an invalid pulse_index"),
        (records((1.0, 2.0)), [0.0, 1.0], RuntimeError, "native LiDAR return contains an invalid pulse_index"),
        (records((-0.1, 0.0)), [0.0], RuntimeError, "native LiDAR return contains an invalid range"),
    ],
)
def test_timeline_refusals(te, points, times, error, message):
    with pytest.raises(error) as e:
        te._compile_lidar_return_timeline(points, times)
    assert str(e.value) == message
