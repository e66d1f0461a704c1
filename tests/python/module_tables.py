"""A table of calls run on one module in a child process, so that a crash fails the test instead of ending the
runner: the CPU and Vulkan modules in a plain child, the OptiX module on its test twin. The child's code, the
module's prelude and then the table, prints the rows as JSON and then "ok"."""

import json
import os
import sys

import pytest
from child_process import run_child

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "optix"))
from optix_environment import TEST_LIBRARY, TWIN, run_twin  # noqa: E402

TWIN_MODULE = "optix twin"


def table_rows(module, code, timeout=120):
    """The rows that `code` prints on `module` ("embree", "vulkan" or "optix twin", which is skipped where its
    twin is not built)."""
    if module == TWIN_MODULE and (TWIN is None or TEST_LIBRARY is None):
        pytest.skip("the OptiX module's test twin and test library are not built")
    done = run_twin(code, TEST_LIBRARY) if module == TWIN_MODULE else run_child(code, timeout)
    lines = done.stdout.strip().splitlines()
    assert done.returncode == 0 and lines[-1:] == ["ok"], (
        f"child exited {done.returncode}\n--- stdout\n{done.stdout[-3000:]}\n--- stderr\n{done.stderr[-3000:]}")
    return json.loads(lines[-2])
