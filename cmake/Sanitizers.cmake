# Checked builds. RIDIZOVE_SANITIZE builds every target with AddressSanitizer
# and UndefinedBehaviorSanitizer; RIDIZOVE_FUZZ adds libFuzzer's coverage (clang only) and the
# fuzz targets in fuzz/. scripts/sanitize.sh runs both in CI.
option(RIDIZOVE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(RIDIZOVE_FUZZ "Build the libFuzzer targets (clang; implies RIDIZOVE_SANITIZE)" OFF)

# ITK 5.2's headers accept GCC only; the shim lets clang through (see it).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-include${CMAKE_SOURCE_DIR}/cmake/clang/ItkCompilerDetection.h>")
endif()

if(RIDIZOVE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "RIDIZOVE_FUZZ needs clang (CXX=clang++)")
  endif()
  set(RIDIZOVE_SANITIZE ON)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(RIDIZOVE_SANITIZE)
  # Undefined behaviour stays recoverable so that the suppressions of
  # scripts/sanitizers/ubsan.supp apply; UBSAN_OPTIONS=halt_on_error=1 (set by
  # scripts/sanitize.sh) ends the process on any other finding.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
