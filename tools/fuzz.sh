#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time:
# tools/fuzz.sh [SECONDS per target, default 20]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
folder="$root/build/fuzz"
mkdir -p "$root/build"
CC=clang CXX=clang++ "$root/tools/build.sh" "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_TESTS=OFF -DTARVIK_FUZZ=ON
for target in "$folder"/fuzz/*_fuzz; do
  name=$(basename "$target")
  corpus="$folder/corpus/$name"
  mkdir -p "$corpus"
  echo "== $name for $seconds s"
  "$target" -max_total_time="$seconds" -print_final_stats=0 "$corpus" 2>&1 | tail -n 3
done
