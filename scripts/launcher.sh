#!/bin/sh
# Installed as PREFIX/bin/flowmote, flowmote-field, flowmote-record and flowmote-bench.
# Starts PREFIX/lib/flowmote/<this script's name> with the data of PREFIX/share/flowmote/data/
# and the arguments unchanged, from the caller's own working folder. PREFIX is found from
# where this script lies, through any symbolic link to it, so the tree may be moved.
set -e
self=$(readlink -f "$0")
prefix=${self%/*/*}
FLOWMOTE_DATA_DIR=$prefix/share/flowmote/data/
export FLOWMOTE_DATA_DIR
exec "$prefix/lib/flowmote/${self##*/}" "$@"
