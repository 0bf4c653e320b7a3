#!/usr/bin/env bash
# Set-up for a Debian 12 machine: installs what is missing, builds, then either
# starts the program (run) or runs the whole test suite (test).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
mode=${1:-run}
jobs=$(nproc 2>/dev/null || echo 2)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  local wanted missing=()
  mapfile -t wanted < <(grep -v -E '^\s*(#|$)' scripts/packages.txt)
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# Line tables are enough for backtraces and cost far less to build and link
# than full debug information; set CMAKE_CXX_FLAGS_RELWITHDEBINFO yourself for a
# debugging build.
configure() { # dir, optimisation, extra cmake args...
  local dir=$1 opt=$2; shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt -g1 -DNDEBUG" "$@" >/dev/null
}
configure_build() { # dir, optimisation, extra cmake args...
  configure "$@"
  cmake --build "$1" -j "$jobs"
}

# The layers are compiled in batches of sources: fewer and quicker steps for
# a first build. Run and test share this configuration of build/, so switching
# between them rebuilds nothing, and the suite checks the program as it runs.
program_options=(-DPELAGON_UNITY_BUILD=ON)

# Xray is not packaged for Debian: when no core is beside the program, the
# tests' wrapper over Debian's v2ray goes there, so that a first connection
# works. A core already there (or a link to one) is never replaced, but for a
# stand-in an earlier run put there, which is brought up to date.
place_core() {
  local engine=build/bin/Assets/engine
  if [ -e "$engine/xray" ] || [ -L "$engine/xray" ]; then
    if [ -f "$engine/xray" ] && [ ! -L "$engine/xray" ] && [ -x build/test-programs/xray ] \
      && grep -qa "xray wrapper: cannot run" "$engine/xray" && ! cmp -s build/test-programs/xray "$engine/xray" \
      && cp build/test-programs/xray "$engine/xray"; then
      echo "Updated the v2ray stand-in core at $engine/xray."
    fi
    return
  fi
  if [ ! -x build/test-programs/xray ] || [ ! -x /usr/bin/v2ray ]; then
    echo "No core at $engine/xray; put an Xray core there to connect." >&2
    return
  fi
  mkdir -p "$engine"
  cp build/test-programs/xray "$engine/xray"
  echo "Placed the v2ray stand-in core at $engine/xray (see README.md for what it lacks)."
}

install_packages

case "$mode" in
  run)
    # Only what is started: the program, its updater, its icons and the
    # stand-in core; the tests and benchmarks are left for the test command.
    configure build -O2 "${program_options[@]}"
    cmake --build build -j "$jobs" --target Pelagon-dev Pelagon.Updater pelagon_icons xray
    place_core
    exec ./build/bin/Pelagon-dev "${@:2}"
    ;;
  test)
    configure_build build -O2 "${program_options[@]}"
    # The sanitizers find the same faults at -O1, where their builds are far
    # quicker than at -O2.
    configure_build build-asan -O1 -DPELAGON_SANITIZE=ON -DPELAGON_BUILD_BENCH=OFF -DPELAGON_UNITY_BUILD=ON
    configure_build build-fuzz -O1 -DPELAGON_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DPELAGON_BUILD_BENCH=OFF
    # ThreadSanitizer over the layers that share work between threads of their
    # own (the parallel list and file readers, the async primitives).
    configure build-tsan -O1 -DPELAGON_TSAN=ON -DPELAGON_BUILD_BENCH=OFF -DPELAGON_UNITY_BUILD=ON
    cmake --build build-tsan -j "$jobs" --target util_tests storage_tests
    status=0
    scripts/check-format.sh || status=1
    # Each fuzz target gets a bounded run over its seed corpus; any crash, leak or hang fails.
    scripts/run-fuzzers.sh build-fuzz || status=1
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/scripts/lsan.supp:print_suppressions=0}
    ctest --test-dir build-asan -j "$jobs" --output-on-failure --no-tests=ignore || status=1
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:die_after_fork=0:report_signal_unsafe=0:suppressions=$here/scripts/tsan.supp} \
      ctest --test-dir build-tsan -L '^(util|storage)$' -j "$jobs" --output-on-failure || status=1
    ctest --test-dir build -j "$jobs" --output-on-failure || status=1
    exit $status
    ;;
  *)
    echo "usage: scripts/setup.sh run|test" >&2
    exit 2
    ;;
esac
