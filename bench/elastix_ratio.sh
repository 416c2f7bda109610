#!/usr/bin/env bash
# How much faster "RIDIzove centiloid" is than a classic affine registration
# of the same image to the same template, as a user would run both: the data
# kit's demo PET (native space) onto the padded template, one core each, in
# paired runs (RIDIzove, then elastix, repeated), with the benchmark-size
# VoxelMorph model and with the stand-in one. Prints each pair and the ratio
# of the summed times (elastix / RIDIzove).
#
# elastix (Debian's package) is installed for this benchmark only.
#
# Usage: bash bench/elastix_ratio.sh [pairs, default 8]   (BUILD_DIR as for scripts/build.sh)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="${BUILD_DIR:-$ROOT/build}/bin"
PAIRS="${1:-8}"
INPUT="$BIN/demo/amyloid_positive_native.nii.gz"
TEMPLATE="$BIN/nii/paddedTemplate.nii"
if [ ! -x "$BIN/RIDIzove" ] || [ ! -f "$INPUT" ] || [ ! -f "$TEMPLATE" ]; then
  echo "Build RIDIzove and its data kit first (scripts/build.sh)" >&2
  exit 1
fi
if ! command -v elastix >/dev/null; then
  SUDO=""
  if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
  echo "[bench] installing Debian's elastix for this benchmark"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends elastix
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Affine registration, Mattes mutual information, 4 levels of 250 iterations
# with 2048 random samples each; the result image is written as a user would.
{
  cat "$ROOT/bench/elastix_affine.txt"
  echo '(FinalBSplineInterpolationOrder 3)'
  echo '(WriteResultImage "true")'
  echo '(ResultImagePixelType "float")'
  echo '(ResultImageFormat "nii")'
} > "$work/affine.txt"

# One configuration per model; the other paths are the kit's defaults (a
# configuration file replaces every default).
write_config() {
  cat > "$work/$1.toml" <<CONFIG
[models]
rigid = "models/registration/rigid.onnx"
affine_voxelmorph = "models/registration/$2"
[templates]
padded = "nii/paddedTemplate.nii"
[masks]
centiloid_voi = "nii/voi_ctx_2mm.nii"
whole_cerebral = "nii/voi_WhlCbl_2mm.nii"
CONFIG
}
write_config benchmark_model affine_voxelmorph_benchmark.onnx
write_config stand_in_model affine_voxelmorph.onnx

# Wall time of one command, in nanoseconds.
nanoseconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo $((end - start))
}

ratio() {
  local config="$1" label="$2" ours=0 theirs=0 a b pairs=""
  for i in $(seq "$PAIRS"); do
    rm -rf "$work/out" "$work/elastix"
    mkdir -p "$work/elastix"
    a=$(ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS=1 nanoseconds "$BIN/RIDIzove" centiloid --config "$config" \
          --input "$INPUT" --output "$work/out/pet.nii")
    b=$(nanoseconds elastix -f "$TEMPLATE" -m "$INPUT" -p "$work/affine.txt" -out "$work/elastix" -threads 1)
    awk -v l="$label" -v i="$i" -v a="$a" -v b="$b" \
      'BEGIN { printf "%s pair %d: RIDIzove %.3f s, elastix %.3f s\n", l, i, a / 1e9, b / 1e9 }'
    ours=$((ours + a))
    theirs=$((theirs + b))
    pairs="$pairs $((b * 1000 / a))"
  done
  awk -v l="$label" -v n="$PAIRS" -v a="$ours" -v b="$theirs" 'BEGIN {
    printf "%s: elastix / RIDIzove = %.2f (%d paired runs, %.3f s against %.3f s in total)\n", l, b / a, n, b / 1e9, a / 1e9 }'
  # On a busy machine single runs stall; the median pair shows it.
  echo "$pairs" | tr ' ' '\n' | sed '/^$/d' | sort -n | awk -v l="$label" '{ r[NR] = $1 } END {
    m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
    printf "%s: median ratio of the pairs = %.2f\n", l, m / 1000 }'
}

ratio "$work/benchmark_model.toml" "benchmark-size model"
ratio "$work/stand_in_model.toml" "stand-in model"
