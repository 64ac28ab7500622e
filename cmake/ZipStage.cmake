# Packs entries of a staged folder into a zip with ordinary modes: files 0644,
# folders 0755, whatever the modes of what they were copied from. A read-only
# source (the native database of a read-only checkout, say) would otherwise
# give a read-only entry, which Windows unpacks with the read-only attribute,
# so that the plugin could never update the file.
#
#   cmake -DSTAGE=FOLDER -DZIP_FILE=FILE -DZIP_PROGRAM=zip -P ZipStage.cmake ENTRY...
#
# The entries, relative to STAGE, come after the script, in the zip's order.
cmake_minimum_required(VERSION 3.19)  # file(CHMOD_RECURSE)
foreach(required STAGE ZIP_FILE ZIP_PROGRAM)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "ZipStage.cmake needs -D${required}=...")
  endif()
endforeach()

set(entries "")
set(after_script FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(position RANGE ${last})
  set(argument "${CMAKE_ARGV${position}}")
  if(after_script)
    list(APPEND entries "${argument}")
  elseif(argument STREQUAL CMAKE_SCRIPT_MODE_FILE OR argument MATCHES "ZipStage\\.cmake$")
    set(after_script TRUE)
  endif()
endforeach()
if(NOT entries)
  message(FATAL_ERROR "ZipStage.cmake was given no entries to pack")
endif()

file(CHMOD_RECURSE ${STAGE}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(REMOVE ${ZIP_FILE})
execute_process(COMMAND ${ZIP_PROGRAM} -q -r -X ${ZIP_FILE} ${entries}
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${ZIP_PROGRAM} could not pack ${ZIP_FILE} (exit ${result})")
endif()
