"""Runs Python code in a child interpreter, so that a crash or a hang fails the test instead of taking the
test runner down with it. The child sees the same import path (the built modules, the test helpers and the
host stand-in) and environment (the sanitizer runtime under the sanitizer build)."""

import os
import subprocess
import sys
import textwrap

# The sanitizer build's runtime is preloaded into every interpreter; it reserves terabytes of address space for
# its shadow memory, so a child under it cannot take an address-space limit.
UNDER_SANITIZER = "libasan" in os.environ.get("LD_PRELOAD", "")


def memory_limit(gib, beyond_current=False):
    """(a line of child code, child environment) that keep the child's allocations under `gib` GiB: an
    address-space limit from that line on (`beyond_current`: `gib` GiB more than the child maps at that line, for
    a child whose device driver already maps a lot), or under the sanitizer its runtime's cap on any one allocation
    (one past it fails as out of memory)."""
    if UNDER_SANITIZER:
        options = os.environ.get("ASAN_OPTIONS", "")
        return "pass", {"ASAN_OPTIONS": f"{options}:max_allocation_size_mb={gib << 10}:allocator_may_return_null=1"}
    base = ("int(open('/proc/self/statm').read().split()[0]) * resource.getpagesize() + " if beyond_current else "")
    return (f"import resource; limit = {base}({gib} << 30); resource.setrlimit(resource.RLIMIT_AS, (limit, limit))",
            {})


def run_child(code, timeout=120, env=None):
    """`env` adds to (or overrides) the parent's environment."""
    child_env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.dirname(__file__)] + sys.path), **(env or {}))
    # A runner started in the background of a shell without job control hands its children SIGINT
    # ignored; the children test Ctrl-C, so they take Python's own handler back first.
    code = "import signal\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n" + textwrap.dedent(code)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=timeout,
                          env=child_env)


def assert_child_ok(code, timeout=120, env=None):
    """Runs `code` and fails with the child's output unless it exits 0, prints "ok" last and reports no
    undefined behaviour (the sanitizer build's runtime prints "runtime error:" and goes on)."""
    done = run_child(code, timeout, env)
    last = done.stdout.strip().splitlines()[-1:] if done.stdout.strip() else []
    assert done.returncode == 0 and last == ["ok"] and "runtime error:" not in done.stderr, (
        f"child exited {done.returncode}\n--- stdout\n{done.stdout[-3000:]}\n--- stderr\n{done.stderr[-3000:]}")


def results_with_thread_counts(code, counts=("1", "8")):
    """Runs `code` once per OpenMP thread count; each run must print its result as one word and then "ok".
    Returns the results in the order of `counts`."""
    results = []
    for threads in counts:
        done = run_child(code, env={"OMP_NUM_THREADS": threads})
        assert done.returncode == 0 and done.stdout.split()[-1:] == ["ok"], done.stderr[-2000:]
        results.append(done.stdout.split()[-2])
    return results


def interrupted(call):
    """Child code that runs the statement `call`, which must not return, while another process sends this one
    SIGINT a second after it begins (as a terminal's Ctrl-C does), and sets `waited` to the seconds from the signal
    to the KeyboardInterrupt. The child imports os, subprocess and time."""
    return f"""
import os, subprocess, time
subprocess.Popen(["sh", "-c", f"sleep 1; kill -INT {{os.getpid()}}"])
started = time.monotonic()
try:
    {call}
    raise SystemExit("the call returned")
except KeyboardInterrupt:
    waited = time.monotonic() - started - 1.0
"""
