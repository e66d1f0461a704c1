#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine:
# Debian packages (GCC with its OpenMP runtime, CMake, Ninja, GoogleTest,
# Embree 3) and a CPython 3.13 venv in .venv with the pinned Python packages.
# Idempotent: a second run only checks and returns quickly.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

APT_PACKAGES=(build-essential cmake ninja-build libgtest-dev libembree-dev)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  echo "[setup] installing Debian packages: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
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
