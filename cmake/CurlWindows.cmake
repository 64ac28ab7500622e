# libcurl-x64.dll for the players' zip: Debian's curl source cross-built with
# mingw-w64 and Schannel by tools/build_curl_windows.sh, kept under
# build/curl-windows/ and rebuilt only when its options, the toolchain file or
# our patches change. Defines TARVIK_CURL_WINDOWS_DLL and the target curl_windows.

set(TARVIK_CURL_WINDOWS_CACHE "${CMAKE_SOURCE_DIR}/build/curl-windows" CACHE PATH "Where the built libcurl for Windows is kept")
set(TARVIK_CURL_WINDOWS_DLL "${TARVIK_CURL_WINDOWS_CACHE}/libcurl-x64.dll")
file(GLOB curl_windows_patches CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/curl-*.patch")
add_custom_command(
  OUTPUT "${TARVIK_CURL_WINDOWS_DLL}"
  COMMAND "${CMAKE_SOURCE_DIR}/tools/build_curl_windows.sh" "${TARVIK_CURL_WINDOWS_CACHE}"
  DEPENDS "${CMAKE_SOURCE_DIR}/tools/build_curl_windows.sh" "${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake"
          ${curl_windows_patches}
  COMMENT "libcurl-x64.dll (cached in ${TARVIK_CURL_WINDOWS_CACHE})"
  USES_TERMINAL)
add_custom_target(curl_windows ALL DEPENDS "${TARVIK_CURL_WINDOWS_DLL}")
