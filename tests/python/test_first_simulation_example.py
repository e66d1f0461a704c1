"""The first-simulation example runs as written and prints the plane's own reflectance."""

import os
import re
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
SCRIPT = os.path.join(ROOT, "examples", "first_simulation.py")


def numbers(line):
    return [float(x) for x in re.findall(r"\d+\.\d*", line.split(":", 1)[1])]


def test_first_simulation_prints_the_closed_form_reflectance():
    # The test run's import path (built modules and the host stand-in), as the README's command sets it.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True, timeout=120, env=env)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    closed_form = numbers(next(line for line in lines if line.startswith("closed form")))
    assert closed_form == [0.08, 0.45]

    image = numbers(next(line for line in lines if line.startswith("image reflectance factor")))
    assert image == closed_form + [0.0, 0.0]  # cosine-sampled sun and sky: no Monte Carlo error on a plane
    brf = [numbers(line) for line in lines if line.startswith("BRF reflectance factor")]
    assert len(brf) == 4 and all(values == closed_form for values in brf)
