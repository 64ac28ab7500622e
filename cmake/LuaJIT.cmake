# Builds LuaJIT from Debian's source package (tools/luajit-source.sh fetches it)
# for the target being configured: a shared library for Linux, lua51.dll for
# Windows. Both use the same source and the same options: GC64 (LuaJIT's
# default on x64, kept on) and LUAJIT_ENABLE_CHECKHOOK, so that a hook set
# from another thread also stops compiled code.
#
# The result is cached under build/luajit/<target>/ and rebuilt only when the
# source or the options change; every build folder of a target shares it.
# Defines the imported target LuaJIT::LuaJIT, TARVIK_LUAJIT_RUNTIME (the
# file to put beside the plugin), TARVIK_LUAJIT_BUILD_ID (the identity that
# the build's marker carries) and TARVIK_LUAJIT_PRIVATE_HEADERS: every
# header of the patched tree the library was built from, lj_*.h and the
# generated ones, for the code in src/luajit/ that reads LuaJIT's structures.

set(TARVIK_LUAJIT_SOURCE "${CMAKE_SOURCE_DIR}/build/luajit-source" CACHE PATH "LuaJIT source tree (Debian's source package)")
if(NOT EXISTS "${TARVIK_LUAJIT_SOURCE}/src/luajit.h")
  message(FATAL_ERROR "No LuaJIT source in ${TARVIK_LUAJIT_SOURCE}: run tools/setup.sh (as root) to fetch Debian's source package")
endif()

set(TARVIK_LUAJIT_FLAGS "-DLUAJIT_ENABLE_CHECKHOOK")
if(WIN32)
  set(luajit_kind windows)
  # The plugin's toolchain (posix thread model), libgcc linked in.
  string(REGEX REPLACE "gcc(-posix)?$" "" luajit_cross "${CMAKE_C_COMPILER}")
  # lua51.dll carries a version resource: LuaJIT's version, as Tarvik's runtime.
  file(STRINGS "${TARVIK_LUAJIT_SOURCE}/src/luajit.h" luajit_version_lines REGEX "#define LUAJIT_VERSION(_NUM)?[ \t]")
  string(REGEX MATCH "LUAJIT_VERSION[ \t]+\"([^\"]+)\"" unused "${luajit_version_lines}")
  set(luajit_version_text "${CMAKE_MATCH_1}")
  string(REGEX MATCH "LUAJIT_VERSION_NUM[ \t]+([0-9]+)" unused "${luajit_version_lines}")
  math(EXPR luajit_major "${CMAKE_MATCH_1} / 10000")
  math(EXPR luajit_minor "${CMAKE_MATCH_1} / 100 % 100")
  math(EXPR luajit_patch "${CMAKE_MATCH_1} % 100")
  set(luajit_resource "${CMAKE_BINARY_DIR}/lua51-version.rc")
  tarvik_version_resource(OUTPUT "${luajit_resource}" FILE_NAME lua51.dll
    DESCRIPTION "${luajit_version_text}, the Lua runtime of Tarvik"
    FILE_VERSION "${luajit_major}.${luajit_minor}.${luajit_patch}"
    FILE_VERSION_NUMBERS "${luajit_major},${luajit_minor},${luajit_patch},0")
  set(luajit_make_args HOST_CC=gcc CROSS=${luajit_cross} CC=gcc-posix TARGET_SYS=Windows BUILDMODE=dynamic
      TARGET_LDFLAGS=-static-libgcc)
  set(luajit_outputs lua51.dll libluajit-5.1.dll.a)
else()
  set(luajit_kind linux)
  set(luajit_make_args CC=gcc BUILDMODE=dynamic)
  set(luajit_outputs libluajit.so)
endif()
set(TARVIK_LUAJIT_CACHE "${CMAKE_SOURCE_DIR}/build/luajit/${luajit_kind}" CACHE PATH "Where the built LuaJIT is kept")

# Our changes to LuaJIT, applied in this order to the copy that is built: a
# fix of the hook checks, the interrupt that the hang guard requests from its
# own thread, one bound on the C stack of a thread's states, a linear
# string.find and a jit.profile callback whose error stays a Lua error.
set(luajit_patches ${CMAKE_CURRENT_LIST_DIR}/luajit-checkhook-itern.patch
    ${CMAKE_CURRENT_LIST_DIR}/luajit-async-interrupt.patch
    ${CMAKE_CURRENT_LIST_DIR}/luajit-cstack-bound.patch
    ${CMAKE_CURRENT_LIST_DIR}/luajit-str-find.patch
    ${CMAKE_CURRENT_LIST_DIR}/luajit-profile-callback.patch)
# The build's marker, which the plugin checks at start (src/luajit/): the
# build gets its identity from the fingerprint below.
set(luajit_marker_patch ${CMAKE_CURRENT_LIST_DIR}/luajit-build-marker.patch)

file(GLOB_RECURSE luajit_source_files "${TARVIK_LUAJIT_SOURCE}/src/*.c" "${TARVIK_LUAJIT_SOURCE}/src/*.h"
     "${TARVIK_LUAJIT_SOURCE}/src/*.dasc" "${TARVIK_LUAJIT_SOURCE}/src/Makefile")

# Builds LuaJIT with these patches into cache/ unless it holds that build
# already, and sets fingerprint_var to the build's identity: a digest of the
# make arguments, the flags, the sources and the patches.
function(tarvik_build_luajit cache patches fingerprint_var)
  set(make_args ${luajit_make_args})
  # The resource goes into the DLL's link as an object, compiled beside the cache.
  if(WIN32)
    set(resource_object "${cache}/lua51-version.o")
    list(APPEND make_args TARGET_SHLDFLAGS=${resource_object})
  endif()
  set(fingerprint "${luajit_make_args};XCFLAGS=${TARVIK_LUAJIT_FLAGS}")
  # The resource's text, not its object's path, says whether lua51.dll changes.
  foreach(file IN LISTS luajit_source_files patches luajit_resource)
    file(MD5 "${file}" sum)
    string(APPEND fingerprint ";${sum}")
  endforeach()
  string(MD5 fingerprint "${fingerprint}")
  set(${fingerprint_var} ${fingerprint} PARENT_SCOPE)

  set(stamp "${cache}/built.stamp")
  file(MAKE_DIRECTORY "${cache}")
  # Two build folders configured at once must not build into the same place.
  file(LOCK "${cache}.lock" GUARD FUNCTION TIMEOUT 900)
  set(previous "")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" previous)
  endif()
  set(private_headers "${cache}/private-include")
  if(previous STREQUAL fingerprint AND EXISTS "${private_headers}/lj_jit.h")
    return()
  endif()
  message(STATUS "Building LuaJIT (${cache}) from ${TARVIK_LUAJIT_SOURCE}")
  set(tree "${cache}/tree")
  file(REMOVE_RECURSE "${tree}" "${cache}/include" "${cache}/lib" "${private_headers}")
  file(COPY "${TARVIK_LUAJIT_SOURCE}/" DESTINATION "${tree}" PATTERN debian EXCLUDE)
  foreach(patch IN LISTS patches)
    execute_process(COMMAND patch -p1 -i "${patch}" WORKING_DIRECTORY "${tree}" RESULT_VARIABLE result OUTPUT_QUIET)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${patch} does not apply to ${TARVIK_LUAJIT_SOURCE}")
    endif()
  endforeach()
  if(WIN32)
    execute_process(COMMAND ${CMAKE_RC_COMPILER} -O coff -i "${luajit_resource}" -o "${resource_object}"
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${CMAKE_RC_COMPILER} could not compile ${luajit_resource}")
    endif()
  endif()
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  execute_process(
    COMMAND make -C "${tree}/src" -j${cores} amalg ${make_args}
            "XCFLAGS=${TARVIK_LUAJIT_FLAGS} -DTARVIK_LUAJIT_BUILD_ID=${fingerprint}" Q= "E=@:"
    RESULT_VARIABLE result OUTPUT_FILE "${cache}/build.log" ERROR_FILE "${cache}/build.log")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Building LuaJIT failed; see ${cache}/build.log")
  endif()
  file(MAKE_DIRECTORY "${cache}/include" "${cache}/lib")
  foreach(header lua.h lualib.h lauxlib.h luaconf.h lua.hpp luajit.h)
    file(COPY "${tree}/src/${header}" DESTINATION "${cache}/include")
  endforeach()
  foreach(output IN LISTS luajit_outputs)
    file(COPY "${tree}/src/${output}" DESTINATION "${cache}/lib")
  endforeach()
  # The headers as patched, so that the plugin reads the structures with the
  # layout of the library it runs with.
  file(GLOB tree_headers "${tree}/src/*.h")
  file(COPY ${tree_headers} DESTINATION "${private_headers}")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${stamp}" "${fingerprint}")
endfunction()

tarvik_build_luajit("${TARVIK_LUAJIT_CACHE}" "${luajit_patches};${luajit_marker_patch}" TARVIK_LUAJIT_BUILD_ID)
set(TARVIK_LUAJIT_PRIVATE_HEADERS "${TARVIK_LUAJIT_CACHE}/private-include")

# For the tests: the same sources, patches and options without the marker,
# as another lua51.dll built from LuaJIT's sources would be; the plugin must
# refuse it. TARVIK_FOREIGN_LUAJIT is its library file.
if(TARVIK_TESTS)
  tarvik_build_luajit("${TARVIK_LUAJIT_CACHE}-unmarked" "${luajit_patches}" luajit_unmarked_id)
  if(WIN32)
    set(TARVIK_FOREIGN_LUAJIT "${TARVIK_LUAJIT_CACHE}-unmarked/lib/lua51.dll")
  else()
    set(TARVIK_FOREIGN_LUAJIT "${TARVIK_LUAJIT_CACHE}-unmarked/lib/libluajit.so")
  endif()
endif()

add_library(LuaJIT::LuaJIT SHARED IMPORTED GLOBAL)
set_target_properties(LuaJIT::LuaJIT PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${TARVIK_LUAJIT_CACHE}/include")
if(WIN32)
  set(TARVIK_LUAJIT_RUNTIME "${TARVIK_LUAJIT_CACHE}/lib/lua51.dll")
  set_target_properties(LuaJIT::LuaJIT PROPERTIES
    IMPORTED_LOCATION "${TARVIK_LUAJIT_RUNTIME}"
    IMPORTED_IMPLIB "${TARVIK_LUAJIT_CACHE}/lib/libluajit-5.1.dll.a")
else()
  # Linked by its soname, as Debian's package is, from beside the plugin.
  set(TARVIK_LUAJIT_RUNTIME "${TARVIK_LUAJIT_CACHE}/lib/libluajit-5.1.so.2")
  file(COPY_FILE "${TARVIK_LUAJIT_CACHE}/lib/libluajit.so" "${TARVIK_LUAJIT_RUNTIME}" ONLY_IF_DIFFERENT)
  set_target_properties(LuaJIT::LuaJIT PROPERTIES
    IMPORTED_LOCATION "${TARVIK_LUAJIT_RUNTIME}"
    IMPORTED_SONAME "libluajit-5.1.so.2")
endif()
# The names the build files used for Debian's LuaJIT.
add_library(PkgConfig::LUAJIT ALIAS LuaJIT::LuaJIT)
set(LUAJIT_INCLUDE_DIRS "${TARVIK_LUAJIT_CACHE}/include")
