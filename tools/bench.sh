#!/usr/bin/env bash
# Builds Tarvik in Release and runs the benchmark suite, which prints a table of
# medians beside their floors measured in the same run, the ratios and the targets:
# tools/bench.sh [--database FILE] [Google Benchmark flags...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
mkdir -p "$root/build"
"$root/tools/build.sh" "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DTARVIK_TESTS=OFF > "$root/build/bench-build.log" \
  || { cat "$root/build/bench-build.log"; exit 1; }
"$root/build/bench/bench/tarvik_bench" "$@"
