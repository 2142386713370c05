# setupkit_add_test(NAME SOURCES... LIBS ...)
# One gtest binary per unit. Natively each case is its own ctest test; under Wine the whole
# binary is one ctest test, since discovery would start Wine once per case.
function(setupkit_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main setupkit_warnings)
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  else()
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
