#!/usr/bin/env bash
# Sets up a fresh machine (idempotently) and builds RIDIzove, its tests and the
# data kit into ${BUILD_DIR:-build}, warnings as errors. scripts/demo.sh and
# scripts/test.sh build through here with these same settings, so either one
# after the other finds the build done. Extra arguments go to CMake's
# configure step after these (a setting given there changes the build folder's
# settings for later runs too).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIDIZOVE_WERROR=ON "$@"
cmake --build "$BUILD" --parallel "$(nproc)"
