#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks, configures, builds and runs the whole test suite.
# Usage: scripts/build_and_test.sh [build-dir] [extra cmake options...]
#   e.g. scripts/build_and_test.sh build-asan -DORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
set -euo pipefail
cd "$(dirname "$0")/.."
"$(pwd)/scripts/install_deps.sh"

build="${1:-build}"
shift || true
jobs="$(nproc)"

cmake -S . -B "$build" -G Ninja "$@"
cmake --build "$build" -j "$jobs"
# print_suppressions=0: the programs the suite runs keep their own error output (tests read it).
export LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
export TSAN_OPTIONS="suppressions=$(pwd)/scripts/tsan.supp:${TSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
# Two tests a core: many of them wait on loopback servers, time-outs and child programs, and the
# suite is written to pass at that load.
ctest --test-dir "$build" -j "$((2 * jobs))" --output-on-failure --timeout 600
