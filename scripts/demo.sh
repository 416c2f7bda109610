#!/usr/bin/env bash
# Sets up a fresh machine (idempotently), builds, and runs the main job on the
# demo data of the data kit.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/build.sh"
# The main job: the Centiloid values of the demo's amyloid PET in scanner space.
"$BUILD/bin/RIDIzove" centiloid --input "$BUILD/bin/demo/amyloid_positive_native.nii.gz" \
    --output "$BUILD/demo-out/amyloid_positive_centiloid.nii" --suvr
