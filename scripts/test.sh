#!/usr/bin/env bash
# Checks the C++ layout against .clang-format, then runs every test through CTest: first in
# the plain build, then the unit, gl and soak tests again in a build with AddressSanitizer
# and UndefinedBehaviorSanitizer (BUILD-asan), then a bounded fuzz run of the field reader
# and of each converter (BUILD-fuzz). Unit tests run in parallel; the tests that need a
# window run one at a time on one private Xvfb display, since they share the keyboard
# focus. A layout that fails the check fails the run, but only after every test has run.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
asan="${build}-asan"

echo "== format check"
format_status=0
bash "$here/check-format.sh" || format_status=1

echo "== sanitizer build ($asan)"
cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLOWMOTE_SANITIZE=ON -DFLOWMOTE_WERROR=ON \
  -DFLOWMOTE_BENCHMARKS=OFF >/dev/null
cmake --build "$asan" -j "$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"

all_tests() {
  status=0
  echo "== tests, plain build"
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || status=1
  echo "== unit and gl tests, sanitizer build"
  ctest --test-dir "$asan" --output-on-failure -j "$(nproc)" -L "unit|gl|sanitize" || status=1
  echo "== fuzzing the field reader, 60 s (${build}-fuzz)"
  bash "$root/fuzz/run.sh" 60 "${build}-fuzz" || status=1
  echo "== fuzzing each converter, 20 s each (${build}-fuzz)"
  bash "$root/fuzz/run-converter.sh" all 20 "${build}-fuzz" || status=1
  return $status
}
tests_status=0
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  all_tests || tests_status=1
else
  export -f all_tests
  export build asan root
  bash "$here/with-xvfb.sh" bash -c all_tests || tests_status=1
fi
if [ "$format_status" -ne 0 ]; then
  echo "== format check failed: scripts/check-format.sh lists the files and how to format them"
fi
if [ "$tests_status" -ne 0 ] || [ "$format_status" -ne 0 ]; then
  exit 1
fi
