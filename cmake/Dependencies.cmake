# The dependencies: LuaJIT built from Debian's source package, and the
# Debian-packaged nlohmann/json and easylogging++.

include(${CMAKE_CURRENT_LIST_DIR}/LuaJIT.cmake)

# easylogging++ ships as a header and one source file that is compiled into the plugin.
find_path(NLOHMANN_JSON_INCLUDE nlohmann/json.hpp REQUIRED NO_CMAKE_FIND_ROOT_PATH)
find_path(EASYLOGGING_INCLUDE easylogging++.h REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(EASYLOGGING_SOURCE ${EASYLOGGING_INCLUDE}/easylogging++.cc)
if(NOT EXISTS ${EASYLOGGING_SOURCE})
  message(FATAL_ERROR "easylogging++.cc not found beside easylogging++.h")
endif()
# The cross compiler gets a folder holding only these two libraries: the
# system's include folder would bring glibc's headers in.
if(WIN32)
  set(header_folder ${CMAKE_BINARY_DIR}/dependency-headers)
  file(COPY ${NLOHMANN_JSON_INCLUDE}/nlohmann DESTINATION ${header_folder})
  file(COPY ${EASYLOGGING_INCLUDE}/easylogging++.h ${EASYLOGGING_SOURCE} DESTINATION ${header_folder})
  set(NLOHMANN_JSON_INCLUDE ${header_folder})
  set(EASYLOGGING_INCLUDE ${header_folder})
  set(EASYLOGGING_SOURCE ${header_folder}/easylogging++.cc)
endif()
add_library(nlohmann_json_headers INTERFACE)
target_include_directories(nlohmann_json_headers INTERFACE ${NLOHMANN_JSON_INCLUDE})

add_library(easylogging STATIC ${EASYLOGGING_SOURCE})
target_include_directories(easylogging PUBLIC ${EASYLOGGING_INCLUDE})
# Thread-safe records; no log file unless Log.conf names one; the library's
# own assertion messages stay out of the game's console; no signal handlers.
if(WIN32)
  set(TARVIK_NULL_DEVICE "nul")
else()
  set(TARVIK_NULL_DEVICE "/dev/null")
endif()
target_compile_definitions(easylogging PUBLIC
  ELPP_THREAD_SAFE
  ELPP_DEFAULT_LOG_FILE="${TARVIK_NULL_DEVICE}"
  ELPP_DISABLE_ASSERT
  ELPP_NO_CHECK_MACROS)
target_compile_options(easylogging PRIVATE -w)

# The substitute host's screenshots: cairo with FreeType and a DejaVu font.
# Only the Linux host uses them; the plugin never does.
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft freetype2)
  find_file(TARVIK_SCREEN_FONT DejaVuSans.ttf
    PATHS /usr/share/fonts/truetype/dejavu /usr/share/fonts/dejavu /usr/share/fonts
    NO_DEFAULT_PATH)
  if(NOT TARVIK_SCREEN_FONT)
    message(FATAL_ERROR "DejaVuSans.ttf not found (Debian package fonts-dejavu-core)")
  endif()
endif()
