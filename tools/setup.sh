#!/usr/bin/env bash
# Installs what building and testing Tarvik needs, from Debian's packages,
# fetches LuaJIT's source package (tools/luajit-source.sh), which both builds
# compile, and the npm packages of tools/node/ (tools/node-tools.sh). As root
# it installs what is missing; otherwise it prints the command to run.
set -euo pipefail

packages=(
  g++ cmake make git python3 pkg-config patch dpkg-dev
  nlohmann-json3-dev libeasyloggingpp-dev
  libgtest-dev libbenchmark-dev
  libcurl4 openssl
  libcairo2-dev fonts-dejavu-core zlib1g-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix wine64 zip
  # zlib for the Windows runner's pictures
  libz-mingw-w64-dev
  # libcurl for Windows from Debian's curl source, and Wine to test it
  gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine libgnutls30 util-linux ninja-build unzip
  # a screen for Wine's console windows in the Windows tests
  xvfb
)
# Node and npm, for packing the editor extension and for the debugger's tests:
# Debian's packages where the machine has none of its own.
command -v node > /dev/null || packages+=(nodejs)
command -v npm > /dev/null || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  "$(dirname "$0")/luajit-source.sh"
  exec "$(dirname "$0")/node-tools.sh"
fi

command="apt-get update && apt-get install -y ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Tarvik needs these packages: ${missing[*]}" >&2
  echo "Install them as root with:" >&2
  echo "  $command" >&2
  exit 1
fi
echo "Installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
"$(dirname "$0")/luajit-source.sh"
"$(dirname "$0")/node-tools.sh"
