#!/usr/bin/env bash
# Takes the documentation screenshots from the real program, driven as a user drives it:
# the default start, highlighting on (key t), 1,000,000 particles (key n twice), and the
# same with the smallest radius (key r four times: 6.0 -> 2.0), which thins the cloud out.
# Usage: tools/screenshots.sh BUILD_DIR [OUTPUT_DIR (default: docs)] [SECONDS (default: 6)]
# Needs xdotool and ImageMagick's import; starts a private Xvfb when no display is set.
set -euo pipefail

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

build=$(cd "${1:?usage: $0 BUILD_DIR [OUTPUT_DIR] [SECONDS]}" && pwd)
out=$(mkdir -p "${2:-docs}" && cd "${2:-docs}" && pwd)
settle=${3:-6}

# One run: start in BUILD/bin (so ../data/ is found), wait for the window, send the keys,
# let the particles move for a while, grab the window, quit with q.
shoot() {
  local name=$1
  shift
  (cd "$build/bin" && exec ./flowmote >/dev/null) &
  local pid=$!
  local window=""
  for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --pid "$pid" --name '^Flowmote$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.2
  done
  if [ -z "$window" ]; then
    echo "no Flowmote window for $name" >&2
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  sleep 1
  for key in "$@"; do
    xdotool key --window "$window" "$key"
    sleep 0.5
  done
  sleep "$settle"
  import -window "$window" "$out/$name.png"
  xdotool key --window "$window" q
  wait "$pid" || true
  echo "$out/$name.png"
}

shoot start
shoot highlighting t
shoot million n n
shoot million-radius2 n n r r r r
