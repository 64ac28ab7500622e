#!/usr/bin/env bash
# Configures and builds one build folder: tools/build.sh FOLDER [cmake options...]
set -euo pipefail
folder=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$folder" "$@" > "$folder.cmake.log" 2>&1 || { cat "$folder.cmake.log"; exit 1; }
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
cmake --build "$folder" -j "$jobs"
