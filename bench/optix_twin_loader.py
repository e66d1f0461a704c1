"""How the OptiX benches reach the module's test twin: the script re-executed once with the project's OptiX test
library on the dynamic loader's path (it must be found from the start), then the twin imported ahead of the
built module."""

import os
import sys

BUILD = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))


def import_twin():
    library = os.path.join(BUILD, "optix_test_library", "with_entry")
    if os.environ.get("TARN_BENCH_CHILD") != "1":
        env = dict(os.environ, TARN_BENCH_CHILD="1",
                   LD_LIBRARY_PATH=library + os.pathsep + os.environ.get("LD_LIBRARY_PATH", ""))
        os.execve(sys.executable, [sys.executable] + sys.argv, env)
    sys.path.insert(0, os.path.join(BUILD, "optix_twin", "python"))
    import _trace_optix

    return _trace_optix
