#!/usr/bin/env bash
# Builds the ThreadSanitizer preset and runs the tests labelled "threads"
# (those that call the library from several threads at once) under it.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
echo "== tsan =="
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$JOBS"
ctest --preset tsan -j "$JOBS" -L threads
