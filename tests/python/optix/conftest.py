"""OptiX tests run without a GPU: the module must import and refuse devices
with the runtime's own reasons. Checks that need a device are marked and
skipped where there is none."""

import pytest


@pytest.fixture(scope="session")
def to():
    return pytest.importorskip("_trace_optix", reason="the OptiX module is built only where nvcc is found")
