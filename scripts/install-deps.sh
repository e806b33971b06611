#!/usr/bin/env bash
# Installs what building, running and testing Flowmote needs, from Debian's packages.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev
  freeglut3-dev libglew-dev libglu1-mesa-dev libgl-dev libglm-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick
  libgl1-mesa-dri
  python3 clang libclang-rt-14-dev clang-format
  libnetcdf-dev libexpat1-dev zlib1g-dev libudunits2-dev
  netcdf-bin python3-netcdf4 python3-cftime python3-vtk9 python3-numpy
  libpng-dev libx11-dev ffmpeg gnuplot-nox
  gmt-gshhg-low libshp-dev python3-pyshp
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
