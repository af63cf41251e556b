#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those
# that are missing, so that a machine that has them all pays nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  zlib1g-dev            # the engine's compression
  libgtest-dev          # unit tests
  libbenchmark-dev      # bench/
  clang libclang-rt-14-dev  # fuzz targets (libFuzzer)
  clang-format          # the include and format checks
  qt6-base-dev          # screens, preview, printing, PDF, network (Widgets, PrintSupport, Network, Test)
  libxlsxwriter-dev     # spreadsheet export
  fonts-ipafont-mincho fonts-ipafont-gothic  # the report faces, embedded in PDFs
  poppler-utils unzip   # tests read back PDFs and .xlsx files
  libsqlite3-dev        # bench/ only: the yardstick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
