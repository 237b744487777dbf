#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks what was installed, and
# builds and runs a small C consumer against the installed tree twice: once
# through the CMake package and once through pkg-config.
#
#   install_check.sh BUILD_DIR CONSUMER_DIR CMAKE C_COMPILER "C_FLAGS" "LINK_FLAGS"
set -euo pipefail
build_dir=$1 consumer_dir=$2 cmake=$3 cc=$4 c_flags=${5:-} link_flags=${6:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() { echo "install check: $*" >&2; exit 1; }

"$cmake" --install "$build_dir" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

# What must be there, and what must not.
[ -f "$prefix/include/zel/zel.h" ] || fail "include/zel/zel.h not installed"
config=$(find "$prefix" -name ZelConfig.cmake)
[ -n "$config" ] || fail "ZelConfig.cmake not installed"
config_dir=$(dirname "$config")
for file in ZelConfigVersion.cmake ZelTargets.cmake; do
  [ -f "$config_dir/$file" ] || fail "$file not installed beside ZelConfig.cmake"
done
pc=$(find "$prefix" -name zel.pc)
[ -n "$pc" ] || fail "zel.pc not installed"
lib=$(find "$prefix" -name 'libzel.so' | head -n 1)
[ -n "$lib" ] || fail "libzel.so not installed"
libdir=$(dirname "$lib")
unwanted=$(find "$prefix" -name '*.a' -o -name '*zel_static*' -o -name '*zel_objects*')
[ -z "$unwanted" ] || fail "installed what is not for hosts: $unwanted"

run() {  # runs a built consumer, with the installed library found at run time
  local out
  out=$(LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$1") ||
    fail "$2 consumer failed: $out"
  [ "$out" = "consumer ok" ] || fail "$2 consumer printed: $out"
}

# 1. CMake package, configured on its own.
"$cmake" -S "$consumer_dir" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$c_flags" -DCMAKE_EXE_LINKER_FLAGS="$link_flags" \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "find_package(Zel) failed"; }
"$cmake" --build "$work/cmake-consumer" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; fail "CMake consumer build failed"; }
run "$work/cmake-consumer/zel_consumer" CMake

# 2. pkg-config.
export PKG_CONFIG_PATH=$(dirname "$pc")
pkg_flags=$(pkg-config --cflags --libs zel) || fail "pkg-config does not know zel"
# shellcheck disable=SC2086  # the flags are words
"$cc" $c_flags -std=c99 -Wall -Wextra -Werror "$consumer_dir/consumer.c" -o "$work/pc-consumer" \
  $pkg_flags $link_flags || fail "pkg-config consumer build failed"
run "$work/pc-consumer" pkg-config
echo "install check ok"
