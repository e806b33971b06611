#!/usr/bin/env bash
# Builds the libFuzzer target of one converter with clang++ and runs it for a bounded time.
# Usage: fuzz/run-converter.sh NAME [SECONDS [BUILD_DIR [extra libFuzzer flags...]]]
#   NAME       vtk-legacy, vti, npy, npz, netcdf, gslib-classic, shapefile or gshhg (or "all": each
#              in turn)
#   SECONDS    fuzzing time of each target (default 60)
#   BUILD_DIR  the clang build directory (default build-fuzz beside this folder)
# Seeds are read from fuzz/corpus-NAME (files written by the real writers, see
# make_seeds.py), never written; new inputs go to BUILD_DIR/fuzz-corpus-NAME and crashes to
# BUILD_DIR/fuzz-artifacts-NAME. Exits non-zero when the fuzzer finds a crash, a leak,
# undefined behaviour, a timeout (an input that spins), memory beyond the limit or a broken
# promise.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
name=${1:?usage: fuzz/run-converter.sh NAME [SECONDS [BUILD_DIR]]}
seconds=${2:-60}
build=${3:-$root/build-fuzz}
shift $(( $# < 3 ? $# : 3 ))
names=(vtk-legacy vti npy npz netcdf gslib-classic shapefile gshhg)
if [ "$name" = all ]; then
  status=0
  for n in "${names[@]}"; do
    bash "$0" "$n" "$seconds" "$build" "$@" || status=1
  done
  exit $status
fi

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFLOWMOTE_FUZZ=ON -DFLOWMOTE_TESTS=OFF -DFLOWMOTE_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target "flowmote-fuzz-$name" -j "$(nproc)"

corpus="$build/fuzz-corpus-$name"
artifacts="$build/fuzz-artifacts-$name"
mkdir -p "$corpus" "$artifacts"
seeds=()
[ -d "$here/corpus-$name" ] && seeds+=("$here/corpus-$name")
dict=()
[ -f "$here/$name.dict" ] && dict+=("-dict=$here/$name.dict")
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The GSHHG target's seed of the crude file's arrays is 75 KB.
max_len=65536
[ "$name" = gshhg ] && max_len=131072
echo "== fuzzing $name for $seconds s"
# -timeout: one input may take at most 10 s (a spin is a failure); -rss_limit_mb and
# -malloc_limit_mb bound memory: a reader allocates no more than its input can hold.
exec "$build/bin/flowmote-fuzz-$name" "$corpus" "${seeds[@]}" "${dict[@]}" \
  -max_len=$max_len -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$@"
