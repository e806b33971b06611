#!/usr/bin/env bash
# The fast tier (`make check`): builds the plain tree, checks the C++ layout, and runs the
# unit, convert, tools, layers and gl tests and the end-to-end tests not labelled slow, in
# parallel (each window test on its own Xvfb). `make test` runs everything.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/tree.sh"
build=${1:-build}

echo "== format check"
format_status=0
bash "$here/check-format.sh" || format_status=1

echo "== build ($build)"
flowmote_configure_plain "$build"
flowmote_build "$build"

echo "== fast tests ($build)"
tests_status=0
flowmote_ctest "$build" -LE 'slow|large' || tests_status=1

if [ "$format_status" -ne 0 ]; then
  echo "== format check failed: scripts/check-format.sh lists the files and how to format them"
fi
[ "$tests_status" -eq 0 ] && [ "$format_status" -eq 0 ]
