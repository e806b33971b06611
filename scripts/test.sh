#!/usr/bin/env bash
# Every test (`make test`, and CI through .ci/run). Checks the C++ layout, builds the plain
# tree BUILD and runs all its tests; meanwhile builds BUILD-asan (AddressSanitizer with its
# leak checker and UndefinedBehaviorSanitizer), BUILD-fuzz (clang++, the libFuzzer
# targets) and BUILD-release (the Release configuration a packager builds, with its Debian
# package; it runs no tests), then runs the unit, gl and sanitize tests in the first and a
# few seconds of each fuzz target over its seeds in the second. Each window test runs on its own private Xvfb,
# so tests run in parallel. A failure anywhere fails the run, after everything has run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/tree.sh"
build=${1:-build}
# Each phase's header carries the time it starts, so a slow run shows where its time went.
phase() { echo "== $(date +%T) $*"; }
asan="${build}-asan"
fuzz="${build}-fuzz"
release="${build}-release"

phase "format check"
format_status=0
bash "$here/check-format.sh" || format_status=1

phase "build ($build)"
flowmote_configure_plain "$build"
flowmote_build "$build"

# The plain tree's tests wait on windows and programs much of the time, so they run while
# the sanitized trees build; their report is shown when they end.
plain_log="$build/test-output.txt"
flowmote_ctest "$build" >"$plain_log" 2>&1 &
plain_pid=$!

phase "sanitizer build ($asan) and fuzz build ($fuzz), while the plain tests run"
build_status=0
# -O1 and line tables only: half the compile time of -O2 -g, still whole stack traces with
# file and line. The plain tree is where warnings are errors; the sanitizers' instrumentation
# makes GCC warn where nothing is wrong.
flowmote_configure "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLOWMOTE_SANITIZE=ON \
  -DFLOWMOTE_BENCHMARKS=OFF -DFLOWMOTE_WERROR=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
flowmote_build "$asan" || build_status=1
# The fuzz targets likewise at -O1, with the line tables fuzz/CMakeLists.txt asks for.
flowmote_configure "$fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFLOWMOTE_FUZZ=ON -DFLOWMOTE_TESTS=OFF -DFLOWMOTE_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG"
flowmote_build "$fuzz" flowmote-fuzz || build_status=1
# What a packager builds: the Release configuration, warnings as errors as in every tree the
# scripts make, and `cpack -G DEB`. Its programs are the package's; the plain tree's tests
# cover the same code.
phase "release build and Debian package ($release)"
release_status=0
flowmote_configure "$release" -DCMAKE_BUILD_TYPE=Release -DFLOWMOTE_TESTS=OFF \
  -DFLOWMOTE_BENCHMARKS=OFF
if flowmote_build "$release" && (cd "$release" && cpack -G DEB >cpack-output.txt 2>&1); then
  ls "$release"/*.deb
else
  [ -f "$release/cpack-output.txt" ] && cat "$release/cpack-output.txt"
  release_status=1
fi

tests_status=0
wait "$plain_pid" || tests_status=1
phase "tests, plain build ($build)"
cat "$plain_log"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$flowmote_root/tests/sanitizer/lsan.supp:print_suppressions=0"
if [ "$build_status" -eq 0 ]; then
  phase "unit, gl and sanitize tests, sanitizer build ($asan)"
  flowmote_ctest "$asan" -L 'unit|gl|sanitize' || tests_status=1
  phase "each fuzz target for a few seconds over its seeds ($fuzz)"
  flowmote_ctest "$fuzz" -L fuzz || tests_status=1
else
  phase "a sanitized build failed; its tests did not run"
  tests_status=1
fi

if [ "$release_status" -ne 0 ]; then
  phase "the release build or its Debian package failed"
fi
if [ "$format_status" -ne 0 ]; then
  phase "format check failed: scripts/check-format.sh lists the files and how to format them"
fi
phase "done"
[ "$tests_status" -eq 0 ] && [ "$format_status" -eq 0 ] && [ "$release_status" -eq 0 ]
