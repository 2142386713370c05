# Configures a copy of the source tree (links to its folders) in which one runtime module is lost
# two ways, and expects the configure step to stop naming it:
#   - its folder is missing;
#   - its folder is there but defines no module.
# cmake -DSOURCE=<tree> -DWORK=<scratch folder> -DTOOLCHAIN=<mingw toolchain file> -P this
foreach(var SOURCE WORK TOOLCHAIN)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

# The tree with libs/ rebuilt from links, leaving libs/media out.
function(make_tree tree)
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree}/libs)
  file(GLOB entries RELATIVE ${SOURCE} ${SOURCE}/*)
  foreach(entry ${entries})
    if(NOT entry STREQUAL "libs" AND NOT entry STREQUAL "build" AND NOT entry MATCHES "^\\.")
      file(CREATE_LINK ${SOURCE}/${entry} ${tree}/${entry} SYMBOLIC)
    endif()
  endforeach()
  file(GLOB libs RELATIVE ${SOURCE}/libs ${SOURCE}/libs/*)
  foreach(lib ${libs})
    if(NOT lib STREQUAL "media")
      file(CREATE_LINK ${SOURCE}/libs/${lib} ${tree}/libs/${lib} SYMBOLIC)
    endif()
  endforeach()
endfunction()

function(expect_failure tree expected)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${tree}/build -G Ninja
            -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DSETUPKIT_TESTS=OFF
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    message(FATAL_ERROR "configure of ${tree} succeeded without the music library")
  endif()
  string(FIND "${output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "configure of ${tree} failed without saying \"${expected}\":\n${output}")
  endif()
endfunction()

make_tree(${WORK}/no-folder)
expect_failure(${WORK}/no-folder "libs/media")

make_tree(${WORK}/empty-folder)
file(WRITE ${WORK}/empty-folder/libs/media/CMakeLists.txt "# defines nothing\n")
expect_failure(${WORK}/empty-folder "runtime module media_dll is not defined by any folder")

file(REMOVE_RECURSE ${WORK}/no-folder ${WORK}/empty-folder)
