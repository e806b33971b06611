#!/usr/bin/env bash
# Runs every test through CTest: unit tests in parallel, the tests that need a window one
# at a time on one private Xvfb display (they share the keyboard focus).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
run_ctest() {
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
}
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  run_ctest
else
  export -f run_ctest
  export build
  bash "$here/with-xvfb.sh" bash -c run_ctest
fi
