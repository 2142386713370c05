# setupkit_add_test(NAME SOURCES... LIBS ... [LABELS ...])
# One gtest binary per unit. Natively each case is its own ctest test; under Wine the whole
# binary is one ctest test, since discovery would start Wine once per case.
function(setupkit_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main setupkit_warnings)
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    if(T_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
  else()
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# setupkit_copy_beside_test(TEST MODULE...)
# Modules of ours a Windows test loads from its own folder, copied there again whenever one of them
# changes, also when the test itself is not relinked.
function(setupkit_copy_beside_test test)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${test}_modules.stamp)
  set(files)
  foreach(module ${ARGN})
    list(APPEND files $<TARGET_FILE:${module}>)
  endforeach()
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${files} $<TARGET_FILE_DIR:${test}>
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${ARGN} VERBATIM)
  add_custom_target(${test}_modules DEPENDS ${stamp})
  add_dependencies(${test} ${test}_modules)
endfunction()
