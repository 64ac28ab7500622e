# The players' zip of the Windows build: Tarvik.asi, lua51.dll and
# libcurl-x64.dll (for the update checks), the empty folders the plugin uses,
# the native database, the logging settings (Tarvik\Log.default.conf) and a
# short readme, laid out as they go into the game's
# folder, and in Tarvik\tools\ the runner tarvik-host.exe with its stand-in
# ScriptHookRDR2.dll, for trying scripts without the game. The stand-in goes
# nowhere else: in the game's folder it would take the real host's place.
# Built with the plugin, as bin/Tarvik.zip.

find_program(TARVIK_ZIP zip REQUIRED)
set(default_database ${CMAKE_SOURCE_DIR}/../shared/fixtures/natives.json)
if(NOT EXISTS ${default_database})
  set(default_database ${CMAKE_SOURCE_DIR}/examples/Natives.json)
endif()
set(TARVIK_NATIVE_DATABASE ${default_database} CACHE FILEPATH "The native database that goes into the players' zip")
if(TARVIK_NATIVE_DATABASE STREQUAL "${CMAKE_SOURCE_DIR}/examples/Natives.json")
  message(WARNING "The players' zip gets the small example database; set TARVIK_NATIVE_DATABASE to the real one")
endif()

# The readme in Windows line endings, for Notepad.
file(READ ${CMAKE_CURRENT_LIST_DIR}/players-readme.txt readme)
string(REPLACE "\n" "\r\n" readme "${readme}")
set(players_readme ${CMAKE_BINARY_DIR}/package/README.txt)
file(WRITE ${players_readme} "${readme}")
# The logging settings go in as Log.default.conf, which the plugin reads while
# the player has no Log.conf: unpacking an update replaces only this file.
file(READ ${CMAKE_CURRENT_LIST_DIR}/Log.default.conf log_conf)
string(REPLACE "\n" "\r\n" log_conf "${log_conf}")
set(default_log_conf ${CMAKE_BINARY_DIR}/package/Log.default.conf)
file(WRITE ${default_log_conf} "${log_conf}")

set(stage ${CMAKE_BINARY_DIR}/package/stage)
set(zip_file ${CMAKE_BINARY_DIR}/bin/Tarvik.zip)
add_custom_command(OUTPUT ${zip_file}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${zip_file}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/Tarvik/Scripts ${stage}/Tarvik/Libs/C ${stage}/Tarvik/tools
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tarvik> ${TARVIK_LUAJIT_RUNTIME} ${TARVIK_CURL_WINDOWS_DLL} ${stage}/
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tarvik-host> $<TARGET_FILE:tarvik_host> ${stage}/Tarvik/tools/
  COMMAND ${CMAKE_STRIP} --strip-debug ${stage}/Tarvik.asi ${stage}/lua51.dll ${stage}/Tarvik/tools/tarvik-host.exe
          ${stage}/Tarvik/tools/ScriptHookRDR2.dll
  COMMAND ${CMAKE_COMMAND} -E copy ${players_readme} "${stage}/Tarvik README.txt"
  COMMAND ${CMAKE_COMMAND} -E copy ${TARVIK_NATIVE_DATABASE} ${stage}/Tarvik/Natives.json
  COMMAND ${CMAKE_COMMAND} -E copy ${default_log_conf} ${stage}/Tarvik/Log.default.conf
  COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${TARVIK_ZIP} -q -r -X ${zip_file} Tarvik.asi lua51.dll libcurl-x64.dll
          "Tarvik README.txt" Tarvik
  DEPENDS tarvik tarvik-host tarvik_host ${TARVIK_LUAJIT_RUNTIME} curl_windows ${TARVIK_CURL_WINDOWS_DLL} ${players_readme}
          ${default_log_conf} ${TARVIK_NATIVE_DATABASE}
  COMMENT "Packing the players' zip bin/Tarvik.zip")
add_custom_target(players_zip ALL DEPENDS ${zip_file})
