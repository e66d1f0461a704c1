"""Where the OptiX tests run: whether a CUDA driver is installed, and the toolkit's stub of it."""

import ctypes
import glob
import os
import shutil

import pytest


def driver_present():
    try:
        ctypes.CDLL("libcuda.so.1")
    except OSError:
        return False
    return True


def toolkit_stub_driver():
    """The CUDA toolkit's stub of the driver library, or None."""
    roots = [os.environ.get("CUDA_PATH", ""), "/usr/local/cuda"]
    nvcc = shutil.which("nvcc")
    if nvcc:
        roots.insert(0, os.path.dirname(os.path.dirname(os.path.realpath(nvcc))))
    for root in roots:
        found = glob.glob(os.path.join(root, "lib64", "stubs", "libcuda.so")) if root else []
        if found:
            return found[0]
    return None


needs_no_driver = pytest.mark.skipif(driver_present(), reason="a CUDA driver is installed: these check the refusals "
                                                               "of a machine without one")
