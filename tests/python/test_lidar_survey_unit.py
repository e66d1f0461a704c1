import collections
import math
import threading
import time

import numpy as np
import pytest
from child_process import assert_child_ok


def declaration(kind="tripod", legs=(), **scanner):
    return {
        "schema_revision": 1,
        "scene_width": 50.0,
        "scene_depth": 40.0,
        "scanner": {
            "pulse_rate": 100.0,
            "scan_freq": 100.0,
            "scan_angle": 20.0,
            "optics": "oscillating",
            "angular_resolution": None,
            **scanner,
        },
        "platform": {"kind": kind, "altitude": 100.0, "height": 1.5, "speed": 5.0},
        "legs": list(legs),
    }


def test_tripod_defaults(te):
    out = te.compile_lidar_survey(declaration())
    assert list(out) == ["pulses", "times_seconds", "compiler_backend", "native"]
    assert out["compiler_backend"] == "embree" and out["native"] is True
    pulses, times = out["pulses"], out["times_seconds"]
    assert pulses.dtype == np.float32 and pulses.shape == (3, 6)
    assert times.dtype == np.float64 and times.tolist() == [0.0, 0.01, 0.02]
    # One pulse per line: 120 degree steps from (0, 0) at the platform height.
    e = math.radians(30)
    for k, a in enumerate(math.radians(x) for x in (0, 120, 240)):
        expected = [0, 0, 1.5, math.sin(a) * math.sin(e), -math.cos(a) * math.sin(e), math.cos(e)]
        np.testing.assert_allclose(pulses[k], expected, atol=1e-6)


def test_tripod_scan_positions_and_resolution(te):
    position = {"kind": "scan_position", "x": 1.0, "y": 2.0, "z": None, "azimuth_min": 0.0, "azimuth_max": 0.2,
                "zenith_min": 30.0, "zenith_max": 150.0}
    # 3000 pulses per line over 120 degrees: 0.04 degree steps, 5 x 3000 pulses.
    out = te.compile_lidar_survey(declaration(legs=[position], pulse_rate=300000.0))
    assert out["pulses"].shape == (15000, 6)
    np.testing.assert_array_equal(out["pulses"][:, :3], np.float32([[1, 2, 1.5]]).repeat(15000, 0))
    np.testing.assert_array_equal(out["times_seconds"], np.arange(15000) / 300000.0)
    explicit = te.compile_lidar_survey(declaration(legs=[dict(position, z=3.0, azimuth_max=360.0)],
                                                   angular_resolution=30))
    assert explicit["pulses"].shape == (12 * 4, 6) and explicit["pulses"][0, 2] == 3.0


def test_mobile_default_path(te):
    pulses = te.compile_lidar_survey(declaration("uav", pulse_rate=1000.0))["pulses"]
    # 40 m at 5 m/s: 800 lines of 10 pulses along y at x = 25 and the altitude.
    assert pulses.shape == (8000, 6)
    assert np.all(pulses[:, 0] == 25.0) and np.all(pulses[:, 2] == 100.0)
    assert pulses[0, 1] == pytest.approx(0.025) and pulses[-1, 1] == pytest.approx(39.975)
    np.testing.assert_allclose(np.linalg.norm(pulses[:, 3:].astype(np.float64), axis=1), 1.0, atol=2.2e-5)
    s, c = math.sin(math.radians(20)), math.cos(math.radians(20))
    np.testing.assert_allclose(pulses[0, 3:], [s, 0, -c], atol=1e-6)
    np.testing.assert_allclose(pulses[9, 3:], [-s, 0, -c], atol=1e-6)


def test_mobile_waypoints(te):
    legs = [
        {"kind": "waypoint", "x": 0.0, "y": 0.0, "z": 10.0, "active": False},
        {"kind": "waypoint", "x": 0.0, "y": 5.0, "z": None, "active": True},
        {"kind": "waypoint", "x": 5.0, "y": 5.0, "z": None, "active": True},
        # Ignored by a mobile platform.
        {"kind": "scan_position", "x": 0.0, "y": 0.0, "z": None, "azimuth_min": 0.0, "azimuth_max": 1.0,
         "zenith_min": 0.0, "zenith_max": 1.0},
    ]
    out = te.compile_lidar_survey(declaration("vehicle", legs, pulse_rate=200.0))
    # Only the second stretch fires: 100 lines of 2, after the 1 s of the first.
    assert out["pulses"].shape == (200, 6)
    assert np.all(out["pulses"][:, 2] == 1.5)
    assert out["times_seconds"][0] == pytest.approx(1.0 + 0.25 / 100)


def test_schema_is_checked_before_anything_else(te):
    with pytest.raises(ValueError, match="^unsupported native LiDAR survey declaration schema$"):
        te.compile_lidar_survey({"schema_revision": 2})
    with pytest.raises(KeyError):
        te.compile_lidar_survey({"schema_revision": 1})


def no_active_stretch(d):
    d["legs"] += [{"kind": "waypoint", "x": 0.0, "y": 0.0, "z": None, "active": False},
                  {"kind": "waypoint", "x": 0.0, "y": 9.0, "z": None, "active": True}]


@pytest.mark.parametrize(
    "kind, change, message",
    [
        ("tripod", lambda d: d["platform"].update(kind="boat"), "unknown LiDAR platform kind: boat"),
        ("tripod", lambda d: d["legs"].append({"kind": "orbit", "z": None}), "unknown LiDAR survey leg kind: orbit"),
        ("tripod", lambda d: d.update(scene_width=math.inf), "LiDAR scene width must be finite"),
        ("tripod", lambda d: d.update(scene_depth=0.0), "LiDAR scene dimensions must be finite and positive"),
        ("uav", lambda d: d["scanner"].update(scan_freq=0.0), "LiDAR pulse rate and scan frequency must be positive"),
        ("tripod", lambda d: d["scanner"].update(angular_resolution=0.0),
         "LiDAR angular resolution must be finite and positive"),
        ("aircraft", lambda d: d["platform"].update(speed=0.0),
         "LiDAR mobile platform speed must be finite and positive"),
        ("aircraft", no_active_stretch, "LiDAR survey generated no active pulses"),
    ],
)
def test_refusals(te, kind, change, message):
    d = declaration(kind)
    change(d)
    with pytest.raises(ValueError) as e:
        te.compile_lidar_survey(d)
    assert str(e.value) == message


def test_counts_beyond_the_limit_are_refused(te):
    with pytest.raises(OverflowError, match="more than 134217728 pulses"):
        te.compile_lidar_survey(declaration(angular_resolution=1e-9))
    with pytest.raises(OverflowError, match="32 bits"):
        te.compile_lidar_survey(declaration("aircraft", pulse_rate=1e12, scan_freq=1.0))


def test_argument_conversion(te):
    class Declaration(dict):
        pass

    d = declaration()
    d["scanner"] = list(d["scanner"].items())  # anything dict() accepts
    d["legs"] = ()
    assert te.compile_lidar_survey(Declaration(d))["pulses"].shape == (3, 6)
    assert te.compile_lidar_survey(declaration=collections.OrderedDict(declaration()))["pulses"].shape == (3, 6)
    with pytest.raises(TypeError):
        te.compile_lidar_survey([("schema_revision", 1)])
    bad = declaration()
    bad["scene_width"] = "wide"
    with pytest.raises(RuntimeError):
        te.compile_lidar_survey(bad)


def test_legs_emptied_while_they_are_read_are_read_as_given():
    # The first leg's x empties the legs list when it is read and makes new objects where the other leg was; the
    # legs are read as they were given. In a child: reading freed legs would crash it.
    assert_child_ok("""
        import _trace_embree as te
        from test_lidar_survey_unit import declaration

        class EmptiesTheLegs:
            def __float__(self):
                legs.clear()
                self.made = [dict(kind=str(i)) for i in range(64)]
                return 0.0

        def position(x):
            return {"kind": "scan_position", "x": x, "y": 0.0, "z": None, "azimuth_min": 0.0,
                    "azimuth_max": 90.0, "zenith_min": 10.0, "zenith_max": 20.0}

        d = declaration()
        legs = d["legs"] = [position(EmptiesTheLegs()), position(float(5) / 2)]  # the second leg only the list holds
        emptied = te.compile_lidar_survey(d)["pulses"]
        plain = te.compile_lidar_survey(declaration(legs=[position(0.0), position(2.5)]))["pulses"]
        assert emptied.tolist() == plain.tolist()
        print("ok")
    """)


def test_releases_the_interpreter_lock(te):
    # About two million pulses: long enough that a held lock would stall this thread.
    d = declaration(angular_resolution=0.15)
    window = {}
    done = threading.Event()

    def work():
        window["start"] = time.perf_counter()
        te.compile_lidar_survey(d)
        window["end"] = time.perf_counter()
        done.set()

    ticks = []
    worker = threading.Thread(target=work)
    worker.start()
    while not done.is_set():
        ticks.append(time.perf_counter())
    worker.join()
    # A held lock would stop this thread for the whole call: it would tick a few times at most
    # (on a busy machine the ticks come unevenly, so their count is the robust measure).
    inside = [t for t in ticks if window["start"] < t < window["end"]]
    assert len(inside) > 100, len(inside)
