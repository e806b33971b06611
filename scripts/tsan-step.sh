#!/usr/bin/env bash
# The threaded step under ThreadSanitizer: the simulation library's sources and its thread
# tests alone, compiled with -fsanitize=thread into DIR (default build-tsan) and run. Not
# part of `make test` (a race there would show as bytes that differ between thread counts
# in the step's tables); run it after changing src/sim/StepThreads.* or how a part rebirths.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
out=${1:-"$root/build-tsan"}
mkdir -p "$out"
${CXX:-g++} -std=c++20 -O1 -g -fsanitize=thread -ffp-contract=off -fno-fast-math \
  -I"$root/src" -I"$root/tests/unit/sim" \
  "$root"/src/sim/*.cpp "$root/tests/unit/sim/step_threads_test.cpp" \
  -lgtest -lgtest_main -lpthread -o "$out/step-threads-tsan"
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" "$out/step-threads-tsan"
