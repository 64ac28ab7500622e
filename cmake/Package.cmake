# The players' zip of the Windows build: Tarvik.asi, lua51.dll and
# libcurl-x64.dll (for the update checks), the empty folders the plugin uses,
# the native database, the logging settings (Tarvik\Log.default.conf), the
# shipped libraries' licences (Tarvik\licenses\) and a short readme, laid
# out as they go into the game's folder, and in Tarvik\tools\ the runner
# tarvik-host.exe with its stand-in ScriptHookRDR2.dll, for trying scripts
# without the game. The stand-in goes nowhere else: in the game's folder it
# would take the real host's place. Tarvik\vscode\ holds the debugger's VS Code
# extension (cmake/VscodeExtension.cmake).
# Built with the plugin, as bin/Tarvik-VERSION.zip.
#
# The zip carries the full native database: TARVIK_NATIVE_DATABASE, by
# default the project's copy beside the checkout (../shared/fixtures). Without
# one the configuration fails, saying where to get it, unless
# TARVIK_EXAMPLE_DATABASE asks for the small example database on purpose; that
# zip is then named Tarvik-VERSION-example.zip, so that it is never taken for
# the players' one.

find_program(TARVIK_ZIP zip REQUIRED)
set(example_database ${CMAKE_SOURCE_DIR}/examples/Natives.json)
option(TARVIK_EXAMPLE_DATABASE "Pack the small example database into the zip, named Tarvik-VERSION-example.zip" OFF)
set(TARVIK_NATIVE_DATABASE ${CMAKE_SOURCE_DIR}/../shared/fixtures/natives.json CACHE FILEPATH
    "The native database that goes into the players' zip")
set(native_db_address "https://raw.githubusercontent.com/alloc8or/rdr3-nativedb-data/master/natives.json")
if(TARVIK_EXAMPLE_DATABASE)
  set(packed_database ${example_database})
  set(zip_name Tarvik-${TARVIK_VERSION}-example.zip)
  message(STATUS "The zip ${zip_name} carries the small example database, not the players' one")
else()
  get_filename_component(packed_database ${TARVIK_NATIVE_DATABASE} REALPATH)
  get_filename_component(example_real ${example_database} REALPATH)
  if(NOT EXISTS ${packed_database} OR packed_database STREQUAL example_real)
    message(FATAL_ERROR "The players' zip needs the full native database, and there is none at "
      "${TARVIK_NATIVE_DATABASE}. It is the natives.json that the update checks download from "
      "${native_db_address}: download it and configure with -DTARVIK_NATIVE_DATABASE=/path/to/natives.json. "
      "To pack the small example database on purpose, configure with -DTARVIK_EXAMPLE_DATABASE=ON "
      "(the zip is then named Tarvik-${TARVIK_VERSION}-example.zip).")
  endif()
  set(zip_name Tarvik-${TARVIK_VERSION}.zip)
endif()

# The readme in Windows line endings, for Notepad.
# It starts with the version and the project's address.
# An edit of it reconfigures the build.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/players-readme.txt)
file(READ ${CMAKE_CURRENT_LIST_DIR}/players-readme.txt readme)
set(database_note "")
if(TARVIK_EXAMPLE_DATABASE)
  set(database_note "\nThis archive carries only a small example native database, for trying the\nplugin: scripts can call few of the game's natives with it.\n")
endif()
string(CONFIGURE "${readme}" readme @ONLY)
string(REPLACE "\n" "\r\n" readme "${readme}")
set(players_readme ${CMAKE_BINARY_DIR}/package/README.txt)
file(WRITE ${players_readme} "${readme}")
# The logging settings go in as Log.default.conf, which the plugin reads while
# the player has no Log.conf: unpacking an update replaces only this file.
file(READ ${CMAKE_CURRENT_LIST_DIR}/Log.default.conf log_conf)
string(REPLACE "\n" "\r\n" log_conf "${log_conf}")
set(default_log_conf ${CMAKE_BINARY_DIR}/package/Log.default.conf)
file(WRITE ${default_log_conf} "${log_conf}")

# The native-module kit, Tarvik\sdk\: LuaJIT's public headers, lua51.def
# (the exports of the lua51.dll the zip carries, for Microsoft's lib /def)
# and a mingw import library made from it. lua51.dll is built when the
# project is configured, and so is the kit.
set(sdk ${CMAKE_BINARY_DIR}/package/sdk)
file(REMOVE_RECURSE ${sdk})
file(MAKE_DIRECTORY ${sdk}/include ${sdk}/lib)
# Its readme (an example module and the commands that build it) in Windows
# line endings, for Notepad.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/sdk-readme.txt)
file(READ ${CMAKE_CURRENT_LIST_DIR}/sdk-readme.txt sdk_readme)
string(REPLACE "\n" "\r\n" sdk_readme "${sdk_readme}")
file(WRITE ${sdk}/README.txt "${sdk_readme}")
foreach(header lua.h lualib.h lauxlib.h luaconf.h lua.hpp luajit.h)
  file(COPY ${LUAJIT_INCLUDE_DIRS}/${header} DESTINATION ${sdk}/include)
endforeach()
find_program(TARVIK_OBJDUMP ${TARVIK_MINGW}-objdump REQUIRED)
execute_process(COMMAND ${TARVIK_OBJDUMP} -p ${TARVIK_LUAJIT_RUNTIME} OUTPUT_VARIABLE runtime_headers RESULT_VARIABLE result)
string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_]*" runtime_exports "${runtime_headers}")
if(NOT result EQUAL 0 OR NOT runtime_exports)
  message(FATAL_ERROR "No exports read from ${TARVIK_LUAJIT_RUNTIME}")
endif()
set(definitions "; The functions lua51.dll exports, for an import library:\r\n;   lib /def:lua51.def /machine:x64\r\n")
string(APPEND definitions "LIBRARY lua51.dll\r\nEXPORTS\r\n")
foreach(entry IN LISTS runtime_exports)
  string(REGEX REPLACE ".*\\] " "" name "${entry}")
  string(APPEND definitions "  ${name}\r\n")
endforeach()
file(WRITE ${sdk}/lib/lua51.def "${definitions}")
execute_process(COMMAND ${CMAKE_DLLTOOL} -d ${sdk}/lib/lua51.def -D lua51.dll -l ${sdk}/lib/liblua51.dll.a
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dlltool could not make the import library from ${sdk}/lib/lua51.def")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/VscodeExtension.cmake)
set(vsix_commands "")
if(TARVIK_VSIX_FILE)
  set(vsix_commands COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package/stage/Tarvik/vscode
                    COMMAND ${CMAKE_COMMAND} -E copy ${TARVIK_VSIX_FILE} ${CMAKE_BINARY_DIR}/package/stage/Tarvik/vscode/)
endif()

set(stage ${CMAKE_BINARY_DIR}/package/stage)
set(zip_file ${CMAKE_BINARY_DIR}/bin/${zip_name})
# The tests of the Linux build read the zip's path from this build's cache.
set(TARVIK_PLAYERS_ZIP ${zip_file} CACHE INTERNAL "The players' zip this build makes")
add_custom_command(OUTPUT ${zip_file}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${zip_file}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/Tarvik/Scripts ${stage}/Tarvik/Libs/C ${stage}/Tarvik/tools
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tarvik> ${TARVIK_LUAJIT_RUNTIME} ${TARVIK_CURL_WINDOWS_DLL} ${stage}/
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tarvik-host> $<TARGET_FILE:tarvik_host> ${stage}/Tarvik/tools/
  COMMAND ${CMAKE_STRIP} --strip-debug ${stage}/Tarvik.asi ${stage}/lua51.dll ${stage}/Tarvik/tools/tarvik-host.exe
          ${stage}/Tarvik/tools/ScriptHookRDR2.dll
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${sdk} ${stage}/Tarvik/sdk
  ${vsix_commands}
  COMMAND ${CMAKE_COMMAND} -DOUT=${stage}/Tarvik/licenses -DLUAJIT_SOURCE=${TARVIK_LUAJIT_SOURCE}
          -DCURL_SOURCES=${TARVIK_CURL_WINDOWS_CACHE}/source -P ${CMAKE_CURRENT_LIST_DIR}/CollectLicenses.cmake
  COMMAND ${CMAKE_COMMAND} -E copy ${players_readme} "${stage}/Tarvik README.txt"
  COMMAND ${CMAKE_COMMAND} -E copy ${packed_database} ${stage}/Tarvik/Natives.json
  COMMAND ${CMAKE_COMMAND} -E copy ${default_log_conf} ${stage}/Tarvik/Log.default.conf
  COMMAND ${CMAKE_COMMAND} -DSTAGE=${stage} -DZIP_FILE=${zip_file} -DZIP_PROGRAM=${TARVIK_ZIP}
          -P ${CMAKE_CURRENT_LIST_DIR}/ZipStage.cmake Tarvik.asi lua51.dll libcurl-x64.dll "Tarvik README.txt" Tarvik
  DEPENDS tarvik tarvik-host tarvik_host ${TARVIK_LUAJIT_RUNTIME} curl_windows ${TARVIK_CURL_WINDOWS_DLL} ${players_readme}
          ${sdk}/lib/lua51.def ${sdk}/README.txt
          ${default_log_conf} ${packed_database} ${CMAKE_CURRENT_LIST_DIR}/ZipStage.cmake
          ${CMAKE_CURRENT_LIST_DIR}/CollectLicenses.cmake ${TARVIK_VSIX_FILE}
  COMMENT "Packing the players' zip bin/${zip_name}")
add_custom_target(players_zip ALL DEPENDS ${zip_file})
