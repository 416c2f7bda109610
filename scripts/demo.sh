#!/usr/bin/env bash
# Sets up a fresh machine (idempotently), builds, and runs the main job on the
# demo data of the data kit.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/build.sh"
"$BUILD/bin/RIDIzove" metrics
