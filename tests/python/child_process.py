"""Runs Python code in a child interpreter, so that a crash or a hang fails the test instead of taking the
test runner down with it. The child sees the same import path (the built modules, the test helpers and the
host stand-in) and environment (the sanitizer runtime under the sanitizer build)."""

import os
import queue
import signal
import subprocess
import sys
import textwrap
import threading
import time

# The sanitizer build's runtime is preloaded into every interpreter; it reserves terabytes of address space for
# its shadow memory, so a child under it cannot take an address-space limit.
UNDER_SANITIZER = "libasan" in os.environ.get("LD_PRELOAD", "")

# A case (a call of the entry sweep, a row of a table) is a hang when it has used this much processor time (its
# child's threads together), or sat this long with no thread of its child running or waiting to run: what the case
# itself runs, so that a busy machine, which only makes a case wait, cannot turn it into one. The calls are small,
# but a Vulkan pass whose shaders are not in the shader cache yet compiles them, which takes a minute or two of
# processor time. A case past the last limit in wall time is a hang however busy the machine.
CASE_CPU_SECONDS = 300
CASE_IDLE_SECONDS = 120
CASE_WALL_SECONDS = 3600


def processor_seconds(pid):
    """The processor time a process and its threads have used, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rpartition(")")[2].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return None


def runnable(pid):
    """Whether a thread of a process is running or waiting for a processor."""
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/stat") as f:
                if f.read().rpartition(")")[2].split()[:1] == ["R"]:
                    return True
    except OSError:
        pass
    return False


class CaseClock:
    """What a child has run since start(): processor time, and the time it sat idle (no thread runnable and no
    processor time used); hang() says which limit it passed, if any. A child that waits for a processor is not
    idle, so load only stretches a case's wall time."""

    def __init__(self, pid, cpu_seconds=CASE_CPU_SECONDS, idle_seconds=CASE_IDLE_SECONDS,
                 wall_seconds=CASE_WALL_SECONDS):
        self.pid, self.limits = pid, (cpu_seconds, idle_seconds, wall_seconds)
        self.start()

    def start(self):
        self.began = self.seen = time.monotonic()
        self.cpu = self.cpu_seen = processor_seconds(self.pid) or 0.0
        self.idle = 0.0

    def hang(self):
        now, cpu = time.monotonic(), processor_seconds(self.pid)
        if cpu is None:
            return None  # gone: its end is read from its pipe
        if cpu - self.cpu_seen < 0.01 * (now - self.seen) and not runnable(self.pid):
            self.idle += now - self.seen
        self.seen, self.cpu_seen = now, cpu
        cpu_limit, idle_limit, wall_limit = self.limits
        for spent, limit, what in ((cpu - self.cpu, cpu_limit, "processor"), (self.idle, idle_limit, "idle"),
                                   (now - self.began, wall_limit, "wall")):
            if spent > limit:
                return f"{spent:.0f} s of {what} time (limit {limit} s)"
        return None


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


def child_command(code, env=None):
    """(the arguments, the environment) of a child that runs `code`; `env` adds to (or overrides) the parent's
    environment."""
    child_env = {**os.environ, "PYTHONPATH": os.pathsep.join([os.path.dirname(__file__)] + sys.path), **(env or {})}
    # A runner started in the background of a shell without job control hands its children SIGINT
    # ignored; the children test Ctrl-C, so they take Python's own handler back first.
    code = "import signal\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n" + textwrap.dedent(code)
    return [sys.executable, "-c", code], child_env


def run_child(code, timeout=120, env=None):
    """`env` adds to (or overrides) the parent's environment."""
    arguments, child_env = child_command(code, env)
    return subprocess.run(arguments, capture_output=True, text=True, timeout=timeout, env=child_env)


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
    to the KeyboardInterrupt (its clock starts before the helper that sends the signal, so the helper's own start
    counts as waiting, never as time before the signal). The child imports os, subprocess and time."""
    return f"""
import os, subprocess, time
started = time.monotonic()
subprocess.Popen(["sh", "-c", f"sleep 1; kill -INT {{os.getpid()}}"])
try:
    {call}
    raise SystemExit("the call returned")
except KeyboardInterrupt:
    waited = time.monotonic() - started - 1.0
"""


# What a child prints before each row of a table run by run_child_by_rows, followed by the row's name.
ROW_MARKER = "table row: "


def run_child_by_rows(code, env=None, **clock):
    """Runs `code`, which prints ROW_MARKER and a row's name (flushed) before each row, in a child whose rows each
    have their own time limit (a CaseClock from the row's marker; `clock` its limits): (return code, or "hang: the
    row's name: why" for a child ended in a row, stdout, stderr). The rows after a marker are one case until the
    next; a child that prints no marker is one row, "(before the first row)"."""
    arguments, child_env = child_command(code, env)
    child = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=child_env)
    lines, said = queue.Queue(), []

    def read_lines():
        for line in child.stdout:
            lines.put(line)
        lines.put(None)

    readers = [threading.Thread(target=read_lines, daemon=True),
               threading.Thread(target=lambda: said.append(child.stderr.read()), daemon=True)]
    for reader in readers:
        reader.start()
    out, row, ended, watch = [], "(before the first row)", None, CaseClock(child.pid, **clock)
    while ended is None:
        try:
            line = lines.get(timeout=1)
        except queue.Empty:
            why = watch.hang()
            if why:
                child.kill()
                ended = f"hang: {row}: {why}"
            continue
        if line is None:
            break
        out.append(line)
        if line.startswith(ROW_MARKER):
            row = line[len(ROW_MARKER):].strip()
            watch.start()
    child.wait()
    for reader in readers:
        reader.join()
    return ended if ended is not None else child.returncode, "".join(out), "".join(said)


# How the main thread ends the interpreter while another thread is inside a call: (child code, the status the
# process must then exit with). The main thread returns with a status of its own, or an uncaught KeyboardInterrupt
# (Ctrl-C from another process) ends it, which the interpreter turns into death by SIGINT.
ENDINGS = {
    "exit": ("print(time.time(), flush=True)\nraise SystemExit(7)", 7),
    "Ctrl-C": ("try:\n    subprocess.Popen(['sh', '-c', f'kill -INT {os.getpid()}'])\n    time.sleep(60)\n"
               "except KeyboardInterrupt:\n    print(time.time(), flush=True)\n    raise", -signal.SIGINT),
}

# Seconds from the end of the main thread to the end of the process, the stop of the calls on other threads
# included.
EXIT_SECONDS = 5.0


def ended_beside(call, ending):
    """Child code that runs the statement `call`, which must not return for minutes, on a daemon thread, and a second
    later ends the interpreter on the main thread as ENDINGS[ending] says, printing the time of the end last. The
    interpreter's end takes a while, as a larger program's does (a global's finaliser waits), so that the call looks
    for Ctrl-C, taking the interpreter lock, while the interpreter ends. The child imports os, subprocess, threading
    and time."""
    return f"""
import os, subprocess, threading, time
class EndsSlowly:
    def __del__(self):
        time.sleep(0.3)
ends_slowly = EndsSlowly()
def call():
    {call}
threading.Thread(target=call, daemon=True).start()
time.sleep(1.0)
{ENDINGS[ending][0]}
"""


def assert_ended_on_its_own(done, ending):
    """That a child of ended_beside exited with the status its ending gives, within EXIT_SECONDS of the end of its
    main thread, and reported no undefined behaviour."""
    over = time.time()
    status = ENDINGS[ending][1]
    last = done.stdout.split()[-1:]
    assert done.returncode == status and last and "runtime error:" not in done.stderr, (
        f"child exited {done.returncode} (wanted {status}), its end printed {last}\n--- stdout\n{done.stdout[-3000:]}\n"
        f"--- stderr\n{done.stderr[-3000:]}")
    assert over - float(last[0]) < EXIT_SECONDS, (over - float(last[0]), done.stderr[-3000:])
