#!/usr/bin/env bash
# Sets up a fresh machine (idempotently) and builds RIDIzove, its tests and the
# data kit into ${BUILD_DIR:-build}. Extra arguments go to CMake's configure
# step (e.g. -DRIDIZOVE_WERROR=ON, as scripts/test.sh and CI use).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$BUILD" --parallel "$(nproc)"
