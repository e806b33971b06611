#!/usr/bin/env bash
# Configures and builds the plain tree. Usage: scripts/build.sh [BUILD [TARGET...]]
# Without targets it builds everything. A new tree uses Ninja when it is installed (one
# status line on a terminal); a tree keeps the generator it was made with.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/tree.sh"
build=${1:-build}
shift $(( $# < 1 ? $# : 1 ))
flowmote_configure_plain "$build"
flowmote_build "$build" "$@"
