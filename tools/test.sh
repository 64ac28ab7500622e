#!/usr/bin/env bash
# Builds Tarvik and runs every test: once in a plain build, with the plugin
# tests also run against the Windows build under Wine, then the unit and
# plugin tests again in a build with AddressSanitizer and UndefinedBehaviorSanitizer,
# and finally fuzzes the parsers of outside input for a short, bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"

mkdir -p "$root/build"
"$root/tools/windows.sh"
"$root/tools/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_WINDOWS_BUILD="$root/build/windows"
(cd "$root/build/release" && ctest --output-on-failure -j "$(nproc)")

"$root/tools/build.sh" "$root/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DTARVIK_SANITIZE=ON
# Reports go to files: the plugin closes the standard streams at shutdown.
reports="$root/build/sanitize/reports"
rm -rf "$reports" && mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
if ! (cd "$root/build/sanitize" && ctest --output-on-failure -j "$(nproc)"); then
  cat "$reports"/* 2>/dev/null || true
  exit 1
fi

# The parsers of outside input under libFuzzer, for a bounded time each.
"$root/tools/fuzz.sh" 20
echo "All tests passed."
