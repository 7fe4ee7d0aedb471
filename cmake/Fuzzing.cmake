# libFuzzer targets are built by clang++ directly (the main build may use
# g++).  qv_find_fuzzer(WHAT) sets QV_FUZZ_CLANGXX and QV_FUZZ_OK in the
# caller, saying why WHAT is skipped when clang++ or its libFuzzer is
# missing; the probe runs once per build tree.
set(QV_FUZZ_SECONDS 20 CACHE STRING "Run time of each fuzzer test, seconds")

function(qv_find_fuzzer what)
  find_program(QV_FUZZ_CLANGXX NAMES clang++-14 clang++)
  set(QV_FUZZ_OK FALSE PARENT_SCOPE)
  if(NOT QV_FUZZ_CLANGXX)
    message(STATUS "clang++ not found: ${what} skipped")
    return()
  endif()
  if(NOT DEFINED CACHE{QV_FUZZ_HAS_LIBFUZZER})
    set(_probe ${PROJECT_BINARY_DIR}/fuzz-probe.cpp)
    file(WRITE ${_probe} "#include <cstdint>\n#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
    execute_process(COMMAND ${QV_FUZZ_CLANGXX} -fsanitize=fuzzer,address ${_probe} -o ${PROJECT_BINARY_DIR}/fuzz-probe
      RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
    if(_rc EQUAL 0)
      set(QV_FUZZ_HAS_LIBFUZZER ON CACHE INTERNAL "clang++ links libFuzzer")
    else()
      set(QV_FUZZ_HAS_LIBFUZZER OFF CACHE INTERNAL "clang++ links libFuzzer")
    endif()
  endif()
  if(NOT QV_FUZZ_HAS_LIBFUZZER)
    message(STATUS "clang++ has no libFuzzer: ${what} skipped")
    return()
  endif()
  set(QV_FUZZ_CLANGXX ${QV_FUZZ_CLANGXX} PARENT_SCOPE)
  set(QV_FUZZ_OK TRUE PARENT_SCOPE)
endfunction()
