#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine needs to build the library, run its
# tests and CI: compilers, CMake, zlib, GoogleTest and GoogleMock, Google
# Benchmark, clang with its sanitizer and libFuzzer runtimes, clang-format-14
# for the format check, Tcl/Tk, Xvfb, a decimal-comma locale, and the
# optional libraries the benchmarks compare against (ITK, OpenCV; these are
# the bulk of the download).  Uses sudo when not run as root.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "run as root or install sudo" >&2; exit 1; }
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

packages=(
  # build
  build-essential cmake ninja-build pkg-config git binutils zlib1g-dev
  # tests, benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  tcl-dev tk-dev xvfb locales
  # peers the tests compare against: FFTW (the FFT), PyWavelets (the wavelet)
  libfftw3-dev python3-pywt
  # real label data for the object-map tests and benchmark (the AAL atlas)
  mricron-data
  # fuzzing and the format check
  clang libclang-rt-14-dev clang-format-14
  # peers the benchmarks compare against
  libinsighttoolkit5-dev libopencv-dev libopenjp2-7-dev
)

echo "== set-up: apt-get update =="
$SUDO apt-get update -q
echo "== set-up: apt-get install ${packages[*]} =="
$SUDO apt-get install -y -q --no-install-recommends "${packages[@]}"

# A decimal-comma locale, so the tests can show that files and info strings
# do not depend on the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  echo "== set-up: generating the de_DE.UTF-8 locale =="
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  $SUDO locale-gen
fi
echo "set-up done"
