#!/usr/bin/env bash
# Sets up, builds and runs every test twice: a normal build, then an
# AddressSanitizer + UndefinedBehaviorSanitizer build. Any failure or sanitizer
# report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build
(cd build && ctest --output-on-failure -j"$(nproc)")

scripts/setup.sh build-asan -DTHERMAL_SANITIZE=ON -DTHERMAL_BUILD_BENCHMARKS=OFF
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j"$(nproc)")
