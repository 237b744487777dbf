#!/usr/bin/env bash
# Builds the ThreadSanitizer preset (warnings as errors) and runs the tests
# labelled "threads" (those that call the library from several threads at
# once) under it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
echo "== ci-tsan =="
configure_and_build ci-tsan
run_tests ci-tsan -L threads
