# Copies the licence of every library the players' zip ships into the stage's
# Tarvik/licenses/, from the copyright file of the Debian package it was
# built from, in Windows line endings for Notepad. Run at build time, when
# libcurl's source has been fetched.
#
#   cmake -DOUT=FOLDER -DLUAJIT_SOURCE=FOLDER -DCURL_SOURCES=FOLDER -P CollectLicenses.cmake
#
# LUAJIT_SOURCE is LuaJIT's unpacked source package, CURL_SOURCES the folder
# that holds curl's.
foreach(required OUT LUAJIT_SOURCE CURL_SOURCES)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "CollectLicenses.cmake needs -D${required}=...")
  endif()
endforeach()

file(GLOB curl_copyright "${CURL_SOURCES}/*/debian/copyright")
list(LENGTH curl_copyright curl_copies)
if(NOT curl_copies EQUAL 1)
  message(FATAL_ERROR "Expected one curl source package in ${CURL_SOURCES}, found: ${curl_copyright}")
endif()

# The file in licenses/, what it covers (in the zip's readme too), and its source.
set(licenses
  "LuaJIT.txt|${LUAJIT_SOURCE}/debian/copyright"
  "libcurl.txt|${curl_copyright}"
  "zlib.txt|/usr/share/doc/libz-mingw-w64/copyright"
  "easylogging++.txt|/usr/share/doc/libeasyloggingpp-dev/copyright"
  "nlohmann-json.txt|/usr/share/doc/nlohmann-json3-dev/copyright"
  "mingw-w64-runtime.txt|/usr/share/doc/mingw-w64-x86-64-dev/copyright")

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
foreach(entry IN LISTS licenses)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 source)
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "The licence for ${name} comes from ${source}, which is missing: run tools/setup.sh")
  endif()
  file(READ "${source}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${OUT}/${name}" "${text}")
endforeach()
