#!/usr/bin/env bash
# Runs a command on a private Xvfb display (1280x1024, 24 bit) and stops the server after.
# Xvfb picks a free display number itself and names it once it accepts clients
# (-displayfd), so that any number of these can start at the same time.
set -euo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/flowmote-xvfb.XXXXXX")
xvfb_pid=
stop() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap stop EXIT
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$scratch/display" \
  >/dev/null 2>&1 &
xvfb_pid=$!
n=
read -r n <"$scratch/display" || true
if [ -z "$n" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":${n}"
status=0
"$@" || status=$?
exit "$status"
