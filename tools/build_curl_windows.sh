#!/usr/bin/env bash
# Cross-builds libcurl for Windows as libcurl-x64.dll, the first name the plugin
# looks for: tools/build_curl_windows.sh FOLDER
# Debian's own curl source (fetched with apt-get source the first time), built
# with mingw-w64 and Schannel (Windows' TLS and certificate store: no OpenSSL,
# no CA bundle), HTTP and HTTPS only, with cmake/curl-*.patch on top.
# FOLDER caches the source and the result: with the same source, options and
# patches, a second run only compares the stamp.
set -euo pipefail
folder=$(mkdir -p "$1" && cd "$1" && pwd)
# Two build folders may ask at once; one builds, the other then finds it done.
exec 9> "$folder.lock"
flock 9
root=$(cd "$(dirname "$0")/.." && pwd)
result="$folder/libcurl-x64.dll"

# Everything the plugin's two GETs do not use is configured out: every other
# protocol, LDAP, IDN, compression, HTTP/2, SSH, the public-suffix list, the
# curl tool, the tests and the manual, and the features only options the
# plugin never sets would switch on. Proxies from the environment and their
# authentication stay, as a player behind a proxy needs them.
options=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
  -DCURL_ENABLE_EXPORT_TARGET=OFF -DPICKY_COMPILER=OFF
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DUSE_WIN32_LDAP=OFF
  -DCURL_USE_SCHANNEL=ON -DCURL_WINDOWS_SSPI=ON -DCURL_USE_OPENSSL=OFF
  -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF
  -DENABLE_UNIX_SOCKETS=OFF -DENABLE_WEBSOCKETS=OFF
  # No CA bundle or folder of the build machine: Schannel verifies peers
  # against the Windows certificate store.
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF
  -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_DOH=ON
  -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_GETOPTIONS=ON
  -DCURL_DISABLE_PROGRESS_METER=ON -DCURL_DISABLE_LIBCURL_OPTION=ON
)

# The plugin's own cross toolchain (libgcc linked in, the system's C runtime),
# which finds libraries only in the target's folders, never the build machine's;
# symbols stripped.
toolchain_file="$root/cmake/mingw-w64.cmake"
toolchain=(-DCMAKE_TOOLCHAIN_FILE="$toolchain_file" "-DCMAKE_SHARED_LINKER_FLAGS=-s")

source_dir=$(find "$folder/source" -mindepth 1 -maxdepth 1 -type d -name 'curl-*' 2>/dev/null | head -n 1 || true)
if [ -z "$source_dir" ]; then
  source_dir=$("$root/tools/fetch_source.sh" curl "$folder/source" | tail -n 1)
fi
version=$(cd "$source_dir" && dpkg-parsechangelog -S Version 2>/dev/null || basename "$source_dir")
patches=("$root"/cmake/curl-*.patch)
stamp="$version $( (printf '%s\n' "${options[@]}" "${toolchain[@]}"; cat "$toolchain_file" "${patches[@]}") |
  sha256sum | cut -c1-16)"
if [ -f "$result" ] && [ "$(cat "$folder/stamp" 2>/dev/null)" = "$stamp" ]; then
  touch "$result"  # up to date for make, which asked because a script changed
  exit 0
fi

echo "Building libcurl $version for Windows (Schannel, HTTP and HTTPS only)"
rm -rf "$folder/build" "$folder/work" "$result" "$folder/stamp"
# Our patches go onto a copy, so the fetched source stays as Debian ships it.
cp -r "$source_dir" "$folder/work"
for patch in "${patches[@]}"; do
  patch -d "$folder/work" -p1 --quiet < "$patch"
done
generator=()
command -v ninja > /dev/null && generator=(-G Ninja)
cmake -S "$folder/work" -B "$folder/build" "${generator[@]}" "${options[@]}" "${toolchain[@]}" \
  > "$folder/configure.log" 2>&1 || { cat "$folder/configure.log" >&2; exit 1; }
cmake --build "$folder/build" --target libcurl -j "$(nproc)" > "$folder/build.log" 2>&1 ||
  { cat "$folder/build.log" >&2; exit 1; }
built=$(find "$folder/build/lib" -maxdepth 1 -name '*.dll' | head -n 1)
[ -n "$built" ] || { echo "build_curl_windows: no DLL was built" >&2; exit 1; }
cp "$built" "$result.part"
mv "$result.part" "$result"
echo "$stamp" > "$folder/stamp"
rm -rf "$folder/build" "$folder/work"  # the source and the DLL are all a rebuild needs
