#!/usr/bin/env bash
# Times `.ci/run` as CI runs it on a small machine: a fresh clone of a commit,
# two cores (taskset -c 0,1), cold compiler, shader and package caches.
# Prints the time of each stage, the slowest translation units (time and peak
# memory) and the slowest tests of each suite.
#
#   scripts/ci_timing.sh [commit] [cores]    (defaults: HEAD, 0,1)
#
# The clone, its log and the raw figures stay in a temporary folder, named at
# the end, so that a run can be read again.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
REF="${1:-HEAD}"
CORES="${2:-0,1}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/tarn-ci-timing.XXXXXX")"
COMMIT="$(git -C "$ROOT" rev-parse "$REF")"

git clone -q --no-hardlinks "$ROOT" "$WORK/repo"
git -C "$WORK/repo" checkout -q "$COMMIT"

# Cold caches: nothing of this user's caches (pip, Mesa's shader cache) is seen.
export XDG_CACHE_HOME="$WORK/cache"
export MESA_SHADER_CACHE_DIR="$WORK/cache/mesa"
mkdir -p "$XDG_CACHE_HOME" "$WORK/gtest"

# Every compile goes through a launcher that logs its time and peak memory.
cat >"$WORK/compile_launcher" <<LAUNCHER
#!/usr/bin/env bash
out=""; prev=""
for a in "\$@"; do [[ "\$prev" == "-o" ]] && out="\$a"; prev="\$a"; done
exec /usr/bin/time -a -o "$WORK/compiles.log" -f "%e %M \$PWD/\$out" "\$@"
LAUNCHER
chmod +x "$WORK/compile_launcher"
export CMAKE_CXX_COMPILER_LAUNCHER="$WORK/compile_launcher"
export GTEST_OUTPUT="json:$WORK/gtest/"
export PYTEST_ADDOPTS="--durations=10"

echo "ci_timing: $COMMIT on cores $CORES in $WORK"
start="$(date +%s.%N)"
status=0
(cd "$WORK/repo" && taskset -c "$CORES" bash .ci/run) >"$WORK/ci.log" 2>&1 || status=$?
end="$(date +%s.%N)"

python3 - "$WORK" "$start" "$end" "$status" <<'REPORT'
import json, pathlib, re, sys
work, start, end, status = pathlib.Path(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
log = (work / "ci.log").read_text(errors="replace").splitlines()

marks = [(m.group(1), float(m.group(2))) for m in
         (re.match(r"\[ci-stage\] (\S+) ([0-9.]+)$", line) for line in log) if m]
stages = {}
edges = [("setup", start)] + marks + [("end", end)]
for (name, t0), (_, t1) in zip(edges, edges[1:]):
    stages[name] = stages.get(name, 0.0) + (t1 - t0)
print(f"\n.ci/run {'passed' if status == 0 else f'FAILED ({status})'} in {(end - start) / 60:.1f} min")
print(f"{'stage':<24}{'minutes':>9}")
for name, seconds in stages.items():
    print(f"{name:<24}{seconds / 60:>9.1f}")

units = []
compiles = work / "compiles.log"
if compiles.exists():
    for line in compiles.read_text().splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and re.match(r"^[0-9.]+$", parts[0]):
            units.append((float(parts[0]), int(parts[1]) / 1024, parts[2]))
for label, asan in (("release", False), ("sanitizer", True)):
    chosen = [u for u in units if ("/build-asan/" in u[2]) == asan]
    if not chosen:
        continue
    print(f"\n{label} build: {len(chosen)} units, {sum(u[0] for u in chosen) / 60:.1f} CPU-minutes;"
          f" slowest (s, peak MiB):")
    for seconds, mib, name in sorted(chosen, reverse=True)[:10]:
        print(f"  {seconds:7.1f} {mib:7.0f}  {name.split('CMakeFiles/')[-1]}")

# The C++ suite runs in shards, each writing its own file: a file is the
# sanitizer run's when written after the sanitizer build began.
sanitizer_start = next((t for name, t in marks if name == "sanitizer-build"), float("inf"))
runs = {}
for path in (work / "gtest").glob("*.json"):
    data = json.loads(path.read_text())
    label = "sanitizer" if path.stat().st_mtime > sanitizer_start else "release"
    runs.setdefault(label, []).extend((float(t["time"].rstrip("s")), f"{s['name']}.{t['name']}")
                                      for s in data["testsuites"] for t in s["testsuite"])
for label in ("release", "sanitizer"):
    cases = runs.get(label, [])
    if not cases:
        continue
    print(f"\nC++ tests ({label}): {len(cases)}, {sum(c[0] for c in cases):.0f} s in all shards; slowest:")
    for seconds, name in sorted(cases, reverse=True)[:10]:
        print(f"  {seconds:7.1f}  {name}")

suites = iter(("release", "sanitizer"))
block = None
for line in log:
    if "slowest" in line and "durations" in line:
        block = 0
        print(f"\nPython tests ({next(suites, '?')}), slowest:")
    elif block is not None and re.match(r"^\s*[0-9.]+s (call|setup|teardown) ", line) and block < 10:
        block += 1
        print("  " + line.strip())
    elif block is not None and re.search(r" passed.* in [0-9.]+s", line):
        print("  " + line.strip("= "))
        block = None
REPORT
echo "log and figures: $WORK"
exit "$status"
