#!/usr/bin/env bash
# Installs the npm packages that the build and the tests use (tools/node/:
# @vscode/vsce packs the editor extension, @vscode/debugadapter-testsupport
# drives the debugger in the tests) into build/node/, at the versions and
# checksums of tools/node/package-lock.json. Only npm's registry is reached.
# Install scripts of the packages are not run: none of what is used needs one.
# Does nothing when the installed lock is the current one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target="$root/build/node"
if cmp -s "$root/tools/node/package-lock.json" "$target/node_modules/.package-lock.json.installed" 2>/dev/null; then
  exit 0
fi
command -v npm > /dev/null || { echo "npm is missing: tools/setup.sh installs Debian's nodejs and npm" >&2; exit 1; }
mkdir -p "$target"
cp "$root/tools/node/package.json" "$root/tools/node/package-lock.json" "$target/"
if ! (cd "$target" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error); then
  echo "npm could not install the packages of tools/node/package-lock.json from its registry" \
       "($(npm config get registry)): the editor extension cannot be packed nor the debugger tests run" >&2
  exit 1
fi
cp "$root/tools/node/package-lock.json" "$target/node_modules/.package-lock.json.installed"
echo "npm packages of tools/node/ in $target/node_modules"
