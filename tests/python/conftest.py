import os
import sys

import pytest

# The host package stand-in, for tests run without the Makefile's PYTHONPATH.
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "host_stub"))


@pytest.fixture(scope="session")
def te():
    import _trace_embree

    return _trace_embree
