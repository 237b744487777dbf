#!/usr/bin/env bash
# Installs everything the library needs to build and test on Debian 12.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake pkg-config git \
  clang libclang-rt-14-dev \
  zlib1g-dev tcl-dev tk-dev xvfb \
  libgtest-dev libgmock-dev libbenchmark-dev \
  binutils locales >/dev/null
# A decimal-comma locale, so the tests can show that files and info strings
# do not depend on the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  $SUDO locale-gen >/dev/null
fi
