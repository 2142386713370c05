# Project code compiles warning-free with these; third-party sources get their own target flags.
add_library(setupkit_warnings INTERFACE)
target_compile_options(setupkit_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
# clang (the fuzz build) has no local-only shadow warning.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(setupkit_warnings INTERFACE -Wshadow=local)
endif()
