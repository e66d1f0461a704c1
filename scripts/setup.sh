#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine:
# Debian packages (GCC with its OpenMP runtime, CMake, Ninja, GoogleTest,
# Embree 3, Vulkan with lavapipe from bookworm-backports) and a CPython 3.13
# venv in .venv with the pinned Python packages.
# Idempotent: a second run only checks and returns quickly.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

APT_PACKAGES=(build-essential cmake ninja-build libgtest-dev libembree-dev)
# The Vulkan module needs a loader, headers, a GLSL compiler, the validation
# layer and lavapipe (a CPU Vulkan device) recent enough for ray queries,
# which bookworm has only in its backports suite.
BACKPORTS_PACKAGES=(libvulkan-dev glslang-tools vulkan-validationlayers mesa-vulkan-drivers)
BACKPORTS_SUITE=bookworm-backports
BACKPORTS_LIST=/etc/apt/sources.list.d/tarn-backports.list

SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO="sudo"

is_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# Lavapipe before 23 has no ray queries: an older mesa-vulkan-drivers counts as missing.
backports_current() {
  local v
  v="$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null)" || return 1
  dpkg --compare-versions "$v" ge 23
}

# The URI of the machine's own Debian archive entry (one-line or deb822
# format), so that backports come from the same mirror.
debian_archive_uri() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$f" ]] || continue
    awk '$1 == "deb" { for (i = 2; i < NF; i++) if ($i !~ /^\[/ && $(i + 1) == "bookworm") { print $i; exit } }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
         {
           uri = ""; main = 0
           for (i = 1; i <= NF; i++) {
             if ($i ~ /^URIs:/) { sub(/^URIs:[ \t]*/, "", $i); split($i, u, /[ \t]+/); uri = u[1] }
             if ($i ~ /^Suites:/ && $i ~ /[ \t]bookworm([ \t]|$)/) main = 1
           }
           if (main && uri != "") { print uri; exit }
         }' "$f"
  done
}

missing=()
for p in "${APT_PACKAGES[@]}"; do is_installed "$p" || missing+=("$p"); done
backports_missing=()
for p in "${BACKPORTS_PACKAGES[@]}"; do is_installed "$p" || backports_missing+=("$p"); done
((${#backports_missing[@]} == 0)) && ! backports_current && backports_missing=("${BACKPORTS_PACKAGES[@]}")

if ((${#backports_missing[@]})) &&
  ! grep -qs "$BACKPORTS_SUITE" /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; then
  uri="$(debian_archive_uri | head -n 1)"
  if [[ -z "$uri" ]]; then
    echo "[setup] error: no Debian bookworm source entry found to take the backports URI from" >&2
    exit 1
  fi
  echo "[setup] adding $BACKPORTS_SUITE from $uri"
  echo "deb $uri $BACKPORTS_SUITE main" | $SUDO tee "$BACKPORTS_LIST" >/dev/null
fi

if ((${#missing[@]} + ${#backports_missing[@]})); then
  echo "[setup] installing Debian packages: ${missing[*]} ${backports_missing[*]}"
  $SUDO apt-get update -qq
  export DEBIAN_FRONTEND=noninteractive
  ((${#missing[@]})) && $SUDO apt-get install -y -qq "${missing[@]}"
  ((${#backports_missing[@]})) && $SUDO apt-get install -y -qq -t "$BACKPORTS_SUITE" "${backports_missing[@]}"
fi

is_python313() { "$1" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 13))' >/dev/null 2>&1; }

# A pyenv shim may sit on PATH without a 3.13 selected, so every candidate is run.
find_python313() {
  local cand root="${PYENV_ROOT:-$HOME/.pyenv}"
  for cand in "$(command -v python3.13 || true)" "$root"/versions/3.13*/bin/python3.13; do
    [[ -n "$cand" && -x "$cand" ]] && is_python313 "$cand" && { echo "$cand"; return; }
  done
  return 1
}

VENV="$ROOT/.venv"
if [[ ! -x "$VENV/bin/python" ]] || ! is_python313 "$VENV/bin/python"; then
  PY="$(find_python313)" || {
    echo "[setup] error: CPython 3.13 not found (neither python3.13 on PATH nor under \$PYENV_ROOT/versions/3.13*)" >&2
    exit 1
  }
  echo "[setup] creating venv from $PY"
  rm -rf "$VENV"
  "$PY" -m venv "$VENV"
fi

STAMP="$VENV/.requirements.stamp"
if [[ ! -f "$STAMP" ]] || ! cmp -s requirements.txt "$STAMP"; then
  echo "[setup] installing Python packages"
  "$VENV/bin/python" -m pip install -q --disable-pip-version-check -r requirements.txt
  cp requirements.txt "$STAMP"
fi
