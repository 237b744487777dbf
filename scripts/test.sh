#!/usr/bin/env bash
# Builds the optimised build and the AddressSanitizer + UndefinedBehaviorSanitizer
# build (float-cast-overflow included), warnings as errors, and runs every test
# on both.  Prints compiler messages, the output of failing tests and a summary;
# the full logs stay in build/ci-release and build/ci-asan.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
for preset in ci-release ci-asan; do
  echo "== $preset =="
  configure_and_build "$preset"
  run_tests "$preset"
done
