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
  libgtest-dev libgmock-dev libbenchmark-dev libnifti2-dev clang-format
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

# Pinned third-party files, checked by SHA-256 so that a changed download or an
# older copy left in third_party/ is never used.
ORT_VERSION=1.21.0
ORT_DEB=libonnxruntime-dev_1.21.0+dfsg-1_amd64.deb
ORT_DEB_SHA256=14f7d959d5deacbcf1504830d4189f91fc67382b399ed9ae9d3aa9c4050ced08
ORT_LIB_SHA256=05bfddeefc536a44478c20226218dae8853995518bb2a994b4fa15a996f5f412
ARGPARSE_DEB=libargparse-dev_3.2-1_amd64.deb
ARGPARSE_DEB_SHA256=f94be8fdc160248007bce8ffa8fd4b602a53ea2ad94968260a6201d58e348972

have_sha256() { [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$2" ]; }
check_sha256() {
  if ! have_sha256 "$1" "$2"; then
    echo "[install] checksum mismatch: $1" >&2
    exit 1
  fi
}

# Debian 13 ("trixie") packages whose files this Debian 12 machine needs, only
# their headers: fetched with apt through a private source list, state and
# cache folder (the machine's own apt configuration is left alone), then
# unpacked with dpkg-deb, never installed. Each file name is package_version.
trixie_download() {
  local apt_dir="$work/apt"
  if [ ! -d "$apt_dir" ]; then
    mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    cat > "$apt_dir/sources/trixie.sources" <<'SOURCES'
Types: deb
URIs: http://deb.debian.org/debian
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  fi
  local opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
    -o Dir::State::Status=/dev/null -o APT::Sandbox::User=root)
  if [ ! -f "$apt_dir/updated" ]; then
    apt-get "${opts[@]}" -qq update
    touch "$apt_dir/updated"
  fi
  (cd "$work" && apt-get "${opts[@]}" -qq download "$@")
}
if ! command -v apt-get >/dev/null || ! command -v dpkg-deb >/dev/null; then
  echo "[install] apt-get and dpkg-deb are needed" >&2
  exit 1
fi

# argparse 3.2 (one header) from Debian's libargparse-dev.
ARGPARSE="$THIRD/argparse/argparse/argparse.hpp"
ARGPARSE_STAMP="$THIRD/argparse/.source"
if [ "$(cat "$ARGPARSE_STAMP" 2>/dev/null)" != "$ARGPARSE_DEB $ARGPARSE_DEB_SHA256" ] || [ ! -f "$ARGPARSE" ]; then
  echo "[install] argparse 3.2 header (Debian trixie libargparse-dev)"
  trixie_download libargparse-dev=3.2-1
  check_sha256 "$work/$ARGPARSE_DEB" "$ARGPARSE_DEB_SHA256"
  dpkg-deb -x "$work/$ARGPARSE_DEB" "$work/argparse"
  rm -rf "$THIRD/argparse"
  mkdir -p "$(dirname "$ARGPARSE")"
  cp "$work/argparse/usr/include/argparse/argparse.hpp" "$ARGPARSE"
  echo "$ARGPARSE_DEB $ARGPARSE_DEB_SHA256" > "$ARGPARSE_STAMP"
fi

# ONNX Runtime 1.21.0 for the CPU: the C and C++ headers from Debian's
# libonnxruntime-dev, the shared library of the same release from the npm
# package onnxruntime-node (unpacked only, its install script is never run).
ORT="$THIRD/onnxruntime"
ORT_STAMP="$ORT/include/.source"
if [ "$(cat "$ORT_STAMP" 2>/dev/null)" != "$ORT_DEB $ORT_DEB_SHA256" ] || [ ! -f "$ORT/include/onnxruntime_cxx_api.h" ]; then
  echo "[install] ONNX Runtime $ORT_VERSION headers (Debian trixie libonnxruntime-dev)"
  trixie_download "libonnxruntime-dev=1.21.0+dfsg-1"
  check_sha256 "$work/$ORT_DEB" "$ORT_DEB_SHA256"
  dpkg-deb -x "$work/$ORT_DEB" "$work/ort"
  rm -rf "$ORT/include"
  mkdir -p "$ORT/include"
  cp -r "$work/ort/usr/include/onnxruntime/." "$ORT/include/"
  echo "$ORT_DEB $ORT_DEB_SHA256" > "$ORT_STAMP"
fi
ORT_LIB="$ORT/lib/libonnxruntime.so.$ORT_VERSION"
if ! have_sha256 "$ORT_LIB" "$ORT_LIB_SHA256"; then
  echo "[install] ONNX Runtime $ORT_VERSION shared library (npm onnxruntime-node@$ORT_VERSION, unpacked, no install script)"
  if ! command -v npm >/dev/null; then
    echo "[install] Debian package: npm"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm
  fi
  (cd "$work" && npm pack "onnxruntime-node@$ORT_VERSION" --silent >/dev/null)
  tar -xzf "$work/onnxruntime-node-$ORT_VERSION.tgz" -C "$work" \
    "package/bin/napi-v3/linux/x64/libonnxruntime.so.$ORT_VERSION"
  check_sha256 "$work/package/bin/napi-v3/linux/x64/libonnxruntime.so.$ORT_VERSION" "$ORT_LIB_SHA256"
  rm -rf "$ORT/lib"
  mkdir -p "$ORT/lib"
  cp "$work/package/bin/napi-v3/linux/x64/libonnxruntime.so.$ORT_VERSION" "$ORT_LIB"
fi
# The library's own name (SONAME) is libonnxruntime.so.1.
ln -sf "libonnxruntime.so.$ORT_VERSION" "$ORT/lib/libonnxruntime.so.1"
ln -sf "libonnxruntime.so.$ORT_VERSION" "$ORT/lib/libonnxruntime.so"
echo "[install] dependencies ready"
