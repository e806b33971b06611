#!/usr/bin/env bash
# Builds the libFuzzer target of the field reader with clang++ and runs it for a bounded
# time. Usage: fuzz/run.sh [SECONDS [BUILD_DIR [extra libFuzzer flags...]]]
#   SECONDS    total fuzzing time (default 60)
#   BUILD_DIR  the clang build directory (default build-fuzz beside this folder)
# New inputs go to BUILD_DIR/fuzz-corpus, crashes to BUILD_DIR/fuzz-artifacts; the seeds in
# fuzz/corpus are read, never written. Exits non-zero when the fuzzer finds a crash, a
# leak, undefined behaviour, a timeout (an input that spins) or a broken promise.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
shift $(( $# < 2 ? $# : 2 ))

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFLOWMOTE_FUZZ=ON -DFLOWMOTE_TESTS=OFF -DFLOWMOTE_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target flowmote-fuzz-reader -j "$(nproc)"

mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# -timeout: one input may take at most 10 s (a spin is a failure); -rss_limit_mb bounds the
# process, the harness already skips headers over 2^16 values.
exec "$build/bin/flowmote-fuzz-reader" "$build/fuzz-corpus" "$here/corpus" \
  -dict="$here/gslib.dict" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$build/fuzz-artifacts/" "$@"
