# Sourced by the build and test scripts: how a build tree is configured and built.
flowmote_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
flowmote_jobs=${JOBS:-$(nproc)}
# Make's "Entering directory" lines, in a tree of Makefiles, say nothing here.
export MAKEFLAGS="${MAKEFLAGS:-} --no-print-directory"

# flowmote_configure DIR [CMAKE ARGS...]: warnings as errors as FLOWMOTE_WERROR_MODE says
# (AUTO, ON or OFF; AUTO by default), the same for every command that builds DIR.
flowmote_configure() {
  local dir=$1
  shift
  local generator=()
  if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
  fi
  cmake -S "$flowmote_root" -B "$dir" "${generator[@]}" \
    -DFLOWMOTE_WERROR="${FLOWMOTE_WERROR_MODE:-AUTO}" "$@" >/dev/null
}

# flowmote_configure_plain DIR: the plain tree every command shares (`make run`, `make check`,
# `make test`): optimised as a user runs it, with line tables (`-g1`: file, line and function
# in every stack trace and profile, a third less compile time than whole debug information;
# a debugger's view of locals wants a tree of one's own, CMAKE_BUILD_TYPE=Debug).
flowmote_configure_plain() {
  flowmote_configure "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
}

# flowmote_build DIR [TARGET...]
flowmote_build() {
  local dir=$1
  shift
  local targets=()
  local t
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$dir" -j "$flowmote_jobs" "${targets[@]}"
}

# flowmote_configure_sanitized DIR: clang++ with AddressSanitizer (and its leak checker),
# UndefinedBehaviorSanitizer and the libFuzzer targets; no benchmarks.
flowmote_configure_sanitized() {
  flowmote_configure "$1" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFLOWMOTE_SANITIZE=ON -DFLOWMOTE_FUZZ=ON -DFLOWMOTE_BENCHMARKS=OFF
}

# flowmote_ctest DIR [CTEST ARGS...]: runs the tests in parallel and shows what failed, with
# its output, and the summary; the passing tests' lines are left out (ctest's whole log is
# DIR/Testing/Temporary/LastTest.log). Its status is ctest's.
flowmote_ctest() (
  set +e +o pipefail
  ctest --test-dir "$1" --output-on-failure -j "$flowmote_jobs" "${@:2}" 2>&1 |
    grep --line-buffered -v -E '^ *Start +[0-9]+: |Test +#[0-9]+: .* +Passed +[0-9.]+ sec$'
  exit "${PIPESTATUS[0]}"
)
