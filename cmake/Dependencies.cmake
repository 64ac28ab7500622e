# Finds the Debian-packaged dependencies: LuaJIT, nlohmann/json, easylogging++.

find_package(PkgConfig REQUIRED)
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)

find_path(NLOHMANN_JSON_INCLUDE nlohmann/json.hpp REQUIRED)
add_library(nlohmann_json_headers INTERFACE)
target_include_directories(nlohmann_json_headers INTERFACE ${NLOHMANN_JSON_INCLUDE})

# easylogging++ ships as a header and one source file that is compiled into the plugin.
find_path(EASYLOGGING_INCLUDE easylogging++.h REQUIRED)
set(EASYLOGGING_SOURCE ${EASYLOGGING_INCLUDE}/easylogging++.cc)
if(NOT EXISTS ${EASYLOGGING_SOURCE})
  message(FATAL_ERROR "easylogging++.cc not found beside easylogging++.h")
endif()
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
# Only the host uses them; the plugin never does.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft freetype2)
find_file(TARVIK_SCREEN_FONT DejaVuSans.ttf
  PATHS /usr/share/fonts/truetype/dejavu /usr/share/fonts/dejavu /usr/share/fonts
  NO_DEFAULT_PATH)
if(NOT TARVIK_SCREEN_FONT)
  message(FATAL_ERROR "DejaVuSans.ttf not found (Debian package fonts-dejavu-core)")
endif()
