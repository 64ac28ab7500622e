# The VS Code extension of the debugger (editors/vscode/), packed with
# @vscode/vsce into bin/tarvik-debug-VERSION.vsix for the players' zip.
# vsce comes from the npm packages that tools/setup.sh installs into
# build/node/ (tools/node-tools.sh); without them the configuration fails
# and says how to get them, unless TARVIK_VSIX=OFF leaves the extension out
# of the zip on purpose. Sets TARVIK_VSIX_FILE, empty when it is left out.

option(TARVIK_VSIX "Pack the VS Code extension into the players' zip" ON)
set(TARVIK_NODE_MODULES ${CMAKE_SOURCE_DIR}/build/node/node_modules CACHE PATH
    "The npm packages of tools/node/, as tools/node-tools.sh installs them")
set(TARVIK_VSIX_FILE "")
if(NOT TARVIK_VSIX)
  message(STATUS "The players' zip carries no VS Code extension (TARVIK_VSIX=OFF)")
  return()
endif()

find_program(TARVIK_NODE node)
set(vsce ${TARVIK_NODE_MODULES}/@vscode/vsce/vsce)
if(NOT TARVIK_NODE OR NOT EXISTS ${vsce})
  message(FATAL_ERROR "The players' zip carries the VS Code extension, packed by @vscode/vsce, and "
    "there is no node or no ${vsce}. Run tools/setup.sh (it installs Debian's nodejs and npm where they "
    "are missing, then the npm packages of tools/node/ from npm's registry into build/node/), or configure "
    "with -DTARVIK_NODE_MODULES=/path/to/node_modules. To build the zip without the extension on purpose, "
    "configure with -DTARVIK_VSIX=OFF.")
endif()

set(extension_source ${CMAKE_SOURCE_DIR}/editors/vscode)
set(extension_stage ${CMAKE_BINARY_DIR}/vscode-extension)
set(extension_files extension.js session.js launch.json README.md .vscodeignore)
# The extension's version is Tarvik's.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${extension_source}/package.json)
file(READ ${extension_source}/package.json manifest)
string(REGEX REPLACE "\"version\": \"[^\"]*\"" "\"version\": \"${TARVIK_VERSION}\"" manifest "${manifest}")
file(WRITE ${extension_stage}/package.json "${manifest}")

set(TARVIK_VSIX_FILE ${CMAKE_BINARY_DIR}/bin/tarvik-debug-${TARVIK_VERSION}.vsix)
set(copied "")
foreach(file IN LISTS extension_files)
  list(APPEND copied ${extension_source}/${file})
endforeach()
add_custom_command(OUTPUT ${TARVIK_VSIX_FILE}
  COMMAND ${CMAKE_COMMAND} -E copy ${copied} ${extension_stage}/
  COMMAND ${CMAKE_COMMAND} -E chdir ${extension_stage} ${TARVIK_NODE} ${vsce} package --no-dependencies
          --skip-license --allow-missing-repository --out ${TARVIK_VSIX_FILE}
  DEPENDS ${copied} ${extension_stage}/package.json
  COMMENT "Packing the VS Code extension bin/tarvik-debug-${TARVIK_VERSION}.vsix")
add_custom_target(vscode_extension ALL DEPENDS ${TARVIK_VSIX_FILE})
