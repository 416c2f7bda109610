#!/usr/bin/env bash
# Sets up a fresh machine (idempotently), builds everything with warnings as
# errors (the build of scripts/demo.sh: after it, nothing is compiled again)
# and runs the tests.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/build.sh"
jobs="$(bash "$ROOT/scripts/test-jobs.sh")"
echo "Running up to $jobs tests at once."
cd "$BUILD" && ctest --output-on-failure --parallel "$jobs"
