#!/usr/bin/env bash
# Sets up a fresh machine (idempotently), builds everything with warnings as
# errors (the build of scripts/demo.sh: after it, nothing is compiled again)
# and runs the tests.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/build.sh"
source "$ROOT/scripts/test-settings.sh"
cd "$BUILD" && ctest --output-on-failure --parallel "$TEST_JOBS"
