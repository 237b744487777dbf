#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors) and runs each for
# FUZZ_SECONDS (default 60) on a scratch copy of its seed corpus
# fuzz/corpus/<name>/, so the repository is not modified.  Any crash, leak
# or sanitizer report fails the script; the failing input and the log stay
# in fuzz-corpus-work/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
FUZZ_SECONDS=${FUZZ_SECONDS:-60}

echo "== ci-fuzz =="
configure_and_build ci-fuzz

work=fuzz-corpus-work
rm -rf "$work"
mkdir -p "$work"

shopt -s nullglob
sources=(fuzz/*_fuzz.cpp)
if [ ${#sources[@]} -eq 0 ]; then
  echo "no fuzz targets"
  exit 0
fi

failed=()
for source in "${sources[@]}"; do
  target=$(basename "$source" .cpp)
  name=${target%_fuzz}
  binary=$(preset_dir ci-fuzz)/fuzz/$target
  [ -x "$binary" ] || { echo "$target: not built" >&2; exit 1; }
  dir=$work/$name
  mkdir -p "$dir/corpus"
  if [ -d "fuzz/corpus/$name" ]; then cp -R "fuzz/corpus/$name/." "$dir/corpus/"; fi
  echo "-- $target: ${FUZZ_SECONDS}s on $(find "$dir/corpus" -type f | wc -l) seeds"
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$binary" -max_total_time="$FUZZ_SECONDS" -detect_leaks=1 -print_final_stats=1 \
       -artifact_prefix="$dir/" "$dir/corpus" >"$dir/log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$dir/log" || true
  else
    echo "$target FAILED; last lines of $dir/log:" >&2
    tail -n 40 "$dir/log" >&2
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz failures: ${failed[*]}" >&2
  exit 1
fi
rm -rf "$work"
echo "fuzz ok"
