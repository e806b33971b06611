#!/usr/bin/env bash
# Checks that every tracked C++ file (*.h, *.cpp) of src/ tools/ tests/ bench/ fuzz/ is laid
# out as .clang-format says; cmake/gl-stubs is not checked. Changes nothing: lists the files
# that clang-format would change, with the commands that format them, and exits 1 if there
# is any. CLANG_FORMAT names another clang-format binary (the style is tuned for 14).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
format=${CLANG_FORMAT:-clang-format}

if ! command -v "$format" >/dev/null 2>&1; then
  echo "check-format: $format not found; scripts/install-deps.sh installs it" >&2
  exit 1
fi
if [ ! -f .clang-format ]; then
  echo "check-format: no .clang-format in $root" >&2
  exit 1
fi

# Tracked files only, so build folders are never checked; a file deleted but not yet
# committed is skipped.
files=()
while IFS= read -r -d '' f; do
  case "$f" in
    cmake/gl-stubs/*) continue ;;
  esac
  if [ -f "$f" ]; then files+=("$f"); fi
done < <(git ls-files -z -- 'src/*.h' 'src/*.cpp' 'tools/*.h' 'tools/*.cpp' 'tests/*.h' \
  'tests/*.cpp' 'bench/*.h' 'bench/*.cpp' 'fuzz/*.h' 'fuzz/*.cpp')

if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ files found (is $root a git checkout?)" >&2
  exit 1
fi

# One run over all the files; each place it would change is reported as
# "FILE:LINE:COLUMN: error: code should be clang-formatted".
if report=$("$format" --dry-run --Werror --style=file "${files[@]}" 2>&1); then
  echo "check-format: ${#files[@]} files formatted as .clang-format says"
  exit 0
fi
unformatted=()
while IFS= read -r f; do
  unformatted+=("$f")
done < <(printf '%s\n' "$report" |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#unformatted[@]} -eq 0 ]; then
  echo "check-format: $format failed:" >&2
  printf '%s\n' "$report" | sed -n 1,20p >&2
  exit 1
fi

echo "check-format: ${#unformatted[@]} of ${#files[@]} files are not formatted as .clang-format says" \
  "($("$format" --version | sed 's/^.*version //')):"
printf '  %s\n' "${unformatted[@]}"
echo "Format a file with:  $format -i FILE"
echo "Format every file listed above, from $root:"
echo "  $format -i ${unformatted[*]}"
echo "See what would change in one:  $format --style=file FILE | diff FILE -"
exit 1
