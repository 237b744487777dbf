#!/usr/bin/env bash
# Builds the benchmark preset and runs every benchmark.  By default a smoke
# run: tiny sizes and two rounds, so it only shows that every case runs and
# that each side's checks pass (a crash or a failed check fails the script;
# timings are printed but carry no verdict).  BENCH_FULL=1 runs the full
# sizes and rounds instead; extra arguments go to every benchmark
# (--repetitions=N, --filter=TEXT).  ITK's interpolators take part when
# libinsighttoolkit5-dev is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
echo "== bench =="
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$JOBS"

mode=--smoke
if [ "${BENCH_FULL:-0}" = 1 ]; then mode=""; fi

shopt -s nullglob
sources=(bench/*_bench.cpp)
failed=()
for source in "${sources[@]}"; do
  target=$(basename "$source" .cpp)
  binary=build/bench/bench/$target
  [ -x "$binary" ] || { echo "$target: not built" >&2; exit 1; }
  echo "-- $target ${mode}"
  if ! "$binary" ${mode} "$@"; then
    echo "$target FAILED" >&2
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "benchmark failures: ${failed[*]}" >&2
  exit 1
fi
echo "bench ok"
