# Project code compiles warning-free with these; third-party sources get their own target flags.
add_library(setupkit_warnings INTERFACE)
target_compile_options(setupkit_warnings INTERFACE -Wall -Wextra -Wshadow=local -Wno-missing-field-initializers)
