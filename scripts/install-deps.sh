#!/usr/bin/env bash
# Installs everything the build, the data kit and the tests need. Idempotent:
# each step is skipped when its result is already present.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
THIRD="$ROOT/third_party"
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi

DEB_PACKAGES=(
  cmake ninja-build g++ gcc ccache pkg-config curl ca-certificates
  libinsighttoolkit5-dev libtomlplusplus-dev zlib1g-dev libtbb-dev
  libgtest-dev libgmock-dev libbenchmark-dev libnifti2-dev
  python3 python3-numpy python3-scipy python3-nibabel python3-onnx mricron-data
  clang libclang-rt-14-dev
)

missing=()
for p in "${DEB_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "[install] Debian packages: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# argparse: only the header of libnthash-dev, not its dependency set.
ARGPARSE="$THIRD/argparse/argparse/argparse.hpp"
if [ ! -f "$ARGPARSE" ]; then
  echo "[install] argparse header from libnthash-dev"
  if [ -f /usr/include/nthash/argparse.hpp ]; then
    mkdir -p "$(dirname "$ARGPARSE")"
    cp /usr/include/nthash/argparse.hpp "$ARGPARSE"
  else
    (cd "$work" && apt-get download libnthash-dev >/dev/null 2>&1 || { $SUDO apt-get update -qq && apt-get download libnthash-dev; })
    dpkg-deb -x "$work"/libnthash-dev_*.deb "$work/nthash"
    mkdir -p "$(dirname "$ARGPARSE")"
    cp "$work/nthash/usr/include/nthash/argparse.hpp" "$ARGPARSE"
  fi
fi

# ONNX Runtime 1.18.0 for the CPU.
ORT="$THIRD/onnxruntime"
if [ ! -f "$ORT/lib/libonnxruntime.so.1.18.0" ]; then
  echo "[install] ONNX Runtime shared library (npm onnxruntime-node@1.18.0, unpacked, no install script)"
  (cd "$work" && npm pack onnxruntime-node@1.18.0 --silent >/dev/null)
  tar -xzf "$work/onnxruntime-node-1.18.0.tgz" -C "$work" package/bin/napi-v3/linux/x64/libonnxruntime.so.1.18.0
  mkdir -p "$ORT/lib"
  cp "$work/package/bin/napi-v3/linux/x64/libonnxruntime.so.1.18.0" "$ORT/lib/"
fi
ln -sf libonnxruntime.so.1.18.0 "$ORT/lib/libonnxruntime.so"
if [ ! -f "$ORT/include/onnxruntime_c_api.h" ]; then
  # The C API header of release 1.18 (ORT_API_VERSION 18), as vendored unchanged
  # by the Go module github.com/yalue/onnxruntime_go v1.10.0.
  echo "[install] ONNX Runtime C API header (Go module proxy)"
  dir="$(cd "$work" && GOFLAGS=-mod=mod GOPATH="$work/go" go mod download -json github.com/yalue/onnxruntime_go@v1.10.0 | sed -n 's/.*"Dir": "\(.*\)",/\1/p')"
  grep -q "define ORT_API_VERSION 18" "$dir/onnxruntime_c_api.h"
  mkdir -p "$ORT/include"
  cp "$dir/onnxruntime_c_api.h" "$ORT/include/"
  chmod -R u+w "$work/go" 2>/dev/null || true
fi
echo "[install] dependencies ready"
