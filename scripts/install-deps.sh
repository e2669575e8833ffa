#!/usr/bin/env bash
# Installs everything the build and the tests need, from Debian's packages only.
# Usage: scripts/install-deps.sh [--tests]   (as root, on Debian 12)
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libboost1.81-dev nlohmann-json3-dev libcli11-dev libspdlog-dev libfmt-dev
  libstb-dev libturbojpeg0-dev libssl-dev
  xdg-utils
)
test_packages=(
  libgtest-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  wine wine64 xvfb xauth xdotool x11-utils
  python3 python3-websockets python3-zeroconf python3-pytest
  zbar-tools qrencode libqrencode-dev
  chromium chromium-driver
  iproute2 dnsutils clang libclang-rt-14-dev
)

if [[ "${1:-}" == "--tests" ]]; then
  packages+=("${test_packages[@]}")
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${packages[@]}"
