# The release version, read from the one place the plugin keeps it
# (src/updates/plugin_version.h, "v0.2.0"): TARVIK_VERSION is "0.2.0".
# The Windows build also gets tarvik_version_resource(), which makes the
# version resource that Explorer's properties of a DLL show.

set(version_header ${CMAKE_SOURCE_DIR}/src/updates/plugin_version.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${version_header})
file(STRINGS ${version_header} version_line REGEX "kPluginVersion\\[\\] = \"v[0-9]+\\.[0-9]+\\.[0-9]+\"")
if(NOT version_line MATCHES "\"v([0-9]+)\\.([0-9]+)\\.([0-9]+)\"")
  message(FATAL_ERROR "No version vMAJOR.MINOR.PATCH in ${version_header}")
endif()
set(TARVIK_VERSION "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
set(TARVIK_VERSION_NUMBERS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
set(TARVIK_ADDRESS "https://github.com/tarvik-dev/tarvik")

# tarvik_version_resource(OUTPUT file.rc FILE_NAME name DESCRIPTION text
#                         [FILE_VERSION a.b.c FILE_VERSION_NUMBERS a,b,c,0] [PROGRAM])
# writes a resource script; the file's version is Tarvik's unless given. A
# PROGRAM is an executable, anything else a library.
function(tarvik_version_resource)
  cmake_parse_arguments(PARSE_ARGV 0 arg "PROGRAM" "OUTPUT;FILE_NAME;DESCRIPTION;FILE_VERSION;FILE_VERSION_NUMBERS" "")
  set(resource_file_type VFT_DLL)
  if(arg_PROGRAM)
    set(resource_file_type VFT_APP)
  endif()
  if(NOT arg_FILE_VERSION)
    set(arg_FILE_VERSION ${TARVIK_VERSION})
    set(arg_FILE_VERSION_NUMBERS ${TARVIK_VERSION_NUMBERS})
  endif()
  set(resource_file_name ${arg_FILE_NAME})
  set(resource_description ${arg_DESCRIPTION})
  set(resource_file_version ${arg_FILE_VERSION})
  set(resource_file_version_numbers ${arg_FILE_VERSION_NUMBERS})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${arg_OUTPUT} @ONLY)
endfunction()
