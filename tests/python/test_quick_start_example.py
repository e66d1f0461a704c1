"""The README's quick start: the file it names holds the block, and the block, run as written on the CPU
module, prints the numbers the README shows (the Vulkan run is in vulkan/)."""

import inspect
import os
import re

import pytest

import readme_quick_start as qs


def test_the_readme_shows_the_example_script():
    with open(os.path.join(qs.ROOT, "examples", "quick_start.py"), encoding="utf-8") as f:
        assert qs.script() in f.read()


def test_the_cpu_module_prints_the_readme_numbers():
    qs.assert_matches_readme(qs.run("embree"))


def test_the_optix_lines_name_what_the_module_has():
    to = pytest.importorskip("_trace_optix", reason="the OptiX module is built only where nvcc is found")
    lines = qs.optix_lines()
    for name in ("OptiXContext", "SceneManager", "Simulator", "device_info"):
        assert f"trace.{name}(" in lines and hasattr(to, name)
    forward = inspect.getdoc(to.Simulator.simulate_forward)
    call = lines.split("simulator.simulate_forward(", 1)[1]
    for keyword in re.findall(r"(\w+)=", call):
        assert f"{keyword}:" in forward, keyword
    assert "simulator.simulate(scene" in lines and hasattr(to.Simulator, "simulate")
