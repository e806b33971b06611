#!/usr/bin/env bash
# Reader throughput against pandas: installs Debian's python3-pandas when it is missing
# (sudo when not root), then runs bench/reader_vs_pandas.py with Debian's python3.
# Usage: bench/reader_vs_pandas.sh [--build DIR] [--repeat N] [FILE ...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! /usr/bin/python3 -c "import pandas" 2>/dev/null; then
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y -q python3-pandas >/dev/null
fi
exec /usr/bin/python3 "$here/reader_vs_pandas.py" "$@"
