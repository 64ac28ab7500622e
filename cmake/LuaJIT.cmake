# Builds LuaJIT from Debian's source package (tools/luajit-source.sh fetches it)
# for the target being configured: a shared library for Linux, lua51.dll for
# Windows. Both use the same source and the same options: GC64 (LuaJIT's
# default on x64, kept on) and LUAJIT_ENABLE_CHECKHOOK, so that a hook set
# from another thread also stops compiled code.
#
# The result is cached under build/luajit/<target>/ and rebuilt only when the
# source or the options change; every build folder of a target shares it.
# Defines the imported target LuaJIT::LuaJIT, TARVIK_LUAJIT_RUNTIME (the
# file to put beside the plugin) and TARVIK_LUAJIT_PRIVATE_HEADERS: every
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
  set(luajit_make_args HOST_CC=gcc CROSS=${luajit_cross} CC=gcc-posix TARGET_SYS=Windows BUILDMODE=dynamic
      TARGET_LDFLAGS=-static-libgcc)
  set(luajit_outputs lua51.dll libluajit-5.1.dll.a)
else()
  set(luajit_kind linux)
  set(luajit_make_args CC=gcc BUILDMODE=dynamic)
  set(luajit_outputs libluajit.so)
endif()
set(TARVIK_LUAJIT_CACHE "${CMAKE_SOURCE_DIR}/build/luajit/${luajit_kind}" CACHE PATH "Where the built LuaJIT is kept")

# Our fix to LuaJIT, applied to the copy that is built.
set(luajit_patches ${CMAKE_CURRENT_LIST_DIR}/luajit-checkhook-itern.patch)

file(GLOB_RECURSE luajit_source_files "${TARVIK_LUAJIT_SOURCE}/src/*.c" "${TARVIK_LUAJIT_SOURCE}/src/*.h"
     "${TARVIK_LUAJIT_SOURCE}/src/*.dasc" "${TARVIK_LUAJIT_SOURCE}/src/Makefile")
set(luajit_fingerprint "${luajit_make_args};XCFLAGS=${TARVIK_LUAJIT_FLAGS}")
foreach(file IN LISTS luajit_source_files luajit_patches)
  file(MD5 "${file}" sum)
  string(APPEND luajit_fingerprint ";${sum}")
endforeach()
string(MD5 luajit_fingerprint "${luajit_fingerprint}")

set(luajit_stamp "${TARVIK_LUAJIT_CACHE}/built.stamp")
file(MAKE_DIRECTORY "${TARVIK_LUAJIT_CACHE}")
# Two build folders configured at once must not build into the same place.
file(LOCK "${TARVIK_LUAJIT_CACHE}.lock" GUARD FILE TIMEOUT 900)
set(luajit_previous "")
if(EXISTS "${luajit_stamp}")
  file(READ "${luajit_stamp}" luajit_previous)
endif()
set(TARVIK_LUAJIT_PRIVATE_HEADERS "${TARVIK_LUAJIT_CACHE}/private-include")
if(NOT luajit_previous STREQUAL luajit_fingerprint OR NOT EXISTS "${TARVIK_LUAJIT_PRIVATE_HEADERS}/lj_jit.h")
  message(STATUS "Building LuaJIT (${luajit_kind}) from ${TARVIK_LUAJIT_SOURCE}")
  set(tree "${TARVIK_LUAJIT_CACHE}/tree")
  file(REMOVE_RECURSE "${tree}" "${TARVIK_LUAJIT_CACHE}/include" "${TARVIK_LUAJIT_CACHE}/lib"
       "${TARVIK_LUAJIT_PRIVATE_HEADERS}")
  file(COPY "${TARVIK_LUAJIT_SOURCE}/" DESTINATION "${tree}" PATTERN debian EXCLUDE)
  foreach(patch IN LISTS luajit_patches)
    execute_process(COMMAND patch -p1 -i "${patch}" WORKING_DIRECTORY "${tree}" RESULT_VARIABLE result OUTPUT_QUIET)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${patch} does not apply to ${TARVIK_LUAJIT_SOURCE}")
    endif()
  endforeach()
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  execute_process(
    COMMAND make -C "${tree}/src" -j${cores} amalg ${luajit_make_args} "XCFLAGS=${TARVIK_LUAJIT_FLAGS}" Q= "E=@:"
    RESULT_VARIABLE result OUTPUT_FILE "${TARVIK_LUAJIT_CACHE}/build.log" ERROR_FILE "${TARVIK_LUAJIT_CACHE}/build.log")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Building LuaJIT failed; see ${TARVIK_LUAJIT_CACHE}/build.log")
  endif()
  file(MAKE_DIRECTORY "${TARVIK_LUAJIT_CACHE}/include" "${TARVIK_LUAJIT_CACHE}/lib")
  foreach(header lua.h lualib.h lauxlib.h luaconf.h lua.hpp luajit.h)
    file(COPY "${tree}/src/${header}" DESTINATION "${TARVIK_LUAJIT_CACHE}/include")
  endforeach()
  foreach(output IN LISTS luajit_outputs)
    file(COPY "${tree}/src/${output}" DESTINATION "${TARVIK_LUAJIT_CACHE}/lib")
  endforeach()
  # The headers as patched, so that the plugin reads the structures with the
  # layout of the library it runs with.
  file(GLOB tree_headers "${tree}/src/*.h")
  file(COPY ${tree_headers} DESTINATION "${TARVIK_LUAJIT_PRIVATE_HEADERS}")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${luajit_stamp}" "${luajit_fingerprint}")
endif()
file(LOCK "${TARVIK_LUAJIT_CACHE}.lock" RELEASE)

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
