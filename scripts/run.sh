#!/usr/bin/env bash
# Starts the visualiser from BUILD/bin, where it finds ../data/gslib/ and ../data/shaders/.
# Without a display it runs under Xvfb for a few seconds and saves a screenshot instead.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
cd "$build/bin"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec ./flowmote
fi

shot="$build/flowmote.png"
headless() {
  ./flowmote > "$build/flowmote-console.txt" 2>&1 &
  pid=$!
  sleep "${FLOWMOTE_RUN_SECONDS:-6}"
  window=$(xdotool search --onlyvisible --pid "$pid" --name '^Flowmote$' | head -n 1 || true)
  if [ -n "$window" ]; then
    import -window "$window" "$shot"
  else
    import -window root -crop 512x512+0+0 "$shot"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
echo "No display: running Flowmote under Xvfb for a few seconds."
export -f headless
export build shot
bash "$here/with-xvfb.sh" bash -c headless
cat "$build/flowmote-console.txt"
echo "Screenshot saved to $shot"
