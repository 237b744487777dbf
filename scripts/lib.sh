#!/usr/bin/env bash
# Helpers shared by the scripts in this folder (sourced, not run).  They keep
# a build quiet when it goes well: the full output of each step goes to a log
# in the build folder, and only what matters is printed (compiler messages,
# failing tests with their output, the test summary).

JOBS=${JOBS:-$(nproc)}

# The folder a preset builds in (binaryDir in CMakePresets.json).
preset_dir() { echo "build/$1"; }

# Prints the lines of a build log that are not make's progress chatter:
# compiler warnings and errors, and make's own error lines.
build_messages() {
  grep -v -E '^\[ *[0-9]+%\] |^g?make(\[[0-9]+\])?: (Entering|Leaving) directory|^Consolidate compiler generated dependencies|^Scanning dependencies of target|^Built target |^Dependee .* is newer than depender|^Clearing dependencies' \
    "$1" || true
}

# configure_and_build PRESET [extra cmake --build arguments...]
configure_and_build() {
  local preset=$1 dir log start
  shift
  dir=$(preset_dir "$preset")
  mkdir -p "$dir"
  log=$dir/build.log
  start=$SECONDS
  if ! cmake --preset "$preset" >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log" >&2
    echo "configuring $preset FAILED" >&2
    return 1
  fi
  if ! cmake --build --preset "$preset" -j "$JOBS" "$@" >"$log" 2>&1; then
    build_messages "$log" | tail -n 200 >&2
    echo "building $preset FAILED (full log: $log)" >&2
    return 1
  fi
  build_messages "$log"
  echo "built $preset in $((SECONDS - start)) s (log: $log)"
}

# run_tests PRESET [extra ctest arguments...]
# Prints the output of failing tests and the summary, not a line per test
# that passed; the whole CTest output is kept in the build folder.
run_tests() {
  local preset=$1 log
  shift
  log=$(preset_dir "$preset")/ctest.log
  ctest --preset "$preset" -j "$JOBS" --output-on-failure --no-tests=error "$@" 2>&1 | tee "$log" |
    { grep --line-buffered -v -E '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' || true; }
  return "${PIPESTATUS[0]}"
}
