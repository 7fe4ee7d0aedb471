# libFuzzer programs are built by clang++ directly (the main build may use
# g++).
#
# qv_add_fuzzer(<name> TARGET <target> TEST <test> MAX_LEN <bytes>
#               SOURCES <file>... [HEADERS <file>...] [INCLUDES <dir>...]
#               [QT_CORE] [SEEDS <dir>] [RUNS <count>])
# builds the program <name> in the current build folder from SOURCES, with
# ASan and UBSan (every finding fatal), against INCLUDES and, with QT_CORE,
# Qt Core's headers and library; a change to a source or to one of HEADERS
# builds it again.  <target> builds it with everything else; the CTest test
# <test> replays the seeds in SEEDS (the folder's corpus/ when not given)
# and then explores from them with the fixed seed 1 for RUNS runs
# (QV_FUZZ_RUNS when not given) on inputs of up to MAX_LEN bytes, so a
# test run on one tree gives the same answer every time.  The inputs it finds go to the same path below the
# build folder, emptied at each start; the seeds in the source stay as they
# are.  tools/fuzz.sh explores longer with a new seed each time, from
# ${PROJECT_BINARY_DIR}/fuzzers/<name>.env, which names the program, its
# target, the seeds and MAX_LEN.  When clang++ or its libFuzzer is missing,
# it says why <name> is skipped and adds nothing; the probe runs once per
# build tree.
set(QV_FUZZ_RUNS 100000 CACHE STRING "Runs of a fuzzer test that names no count of its own")

# Sets QV_FUZZ_CLANGXX and QV_FUZZ_OK in the caller.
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

function(qv_add_fuzzer name)
  cmake_parse_arguments(PARSE_ARGV 1 F "QT_CORE" "TARGET;TEST;MAX_LEN;SEEDS;RUNS" "SOURCES;HEADERS;INCLUDES")
  qv_find_fuzzer(${name})
  if(NOT QV_FUZZ_OK)
    return()
  endif()
  if(NOT F_SEEDS)
    set(F_SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()
  if(NOT F_RUNS)
    set(F_RUNS ${QV_FUZZ_RUNS})
  endif()
  set(_exe ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(_flags)
  foreach(dir ${F_INCLUDES})
    list(APPEND _flags -I${dir})
  endforeach()
  set(_libs)
  if(F_QT_CORE)
    # Qt's headers refuse code that is not position-independent.
    set(_qt_includes "$<TARGET_PROPERTY:Qt6::Core,INTERFACE_INCLUDE_DIRECTORIES>")
    list(APPEND _flags -fPIC "-I$<JOIN:${_qt_includes},$<SEMICOLON>-I>")
    set(_libs $<TARGET_LINKER_FILE:Qt6::Core> -Wl,-rpath,$<TARGET_FILE_DIR:Qt6::Core>)
  endif()
  add_custom_command(OUTPUT ${_exe}
    COMMAND ${QV_FUZZ_CLANGXX} -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined ${_flags} ${F_SOURCES} ${_libs} -o ${_exe}
    DEPENDS ${F_SOURCES} ${F_HEADERS}
    COMMAND_EXPAND_LISTS
    COMMENT "Building the fuzzer ${name} with clang++")
  add_custom_target(${F_TARGET} ALL DEPENDS ${_exe})
  file(RELATIVE_PATH _seeds ${CMAKE_CURRENT_SOURCE_DIR} ${F_SEEDS})
  set(_work ${CMAKE_CURRENT_BINARY_DIR}/${_seeds})
  # What keeps the path the same from run to run: Qt's hashes (the ini
  # reader's index) in one order (QT_HASH_SEED=0), the addresses the same
  # (no address-space randomisation where setarch may turn it off), and no
  # mutations from compared values (-use_cmp=0: some are addresses).
  set(_run "'${_exe}' -seed=1 -use_cmp=0 -runs=${F_RUNS} -rss_limit_mb=2048 -max_len=${F_MAX_LEN} '${_work}' '${F_SEEDS}'")
  add_test(NAME ${F_TEST}
    COMMAND sh -c "rm -rf '${_work}' && mkdir -p '${_work}' && if setarch \"$(uname -m)\" -R true 2>/dev/null; then exec setarch \"$(uname -m)\" -R ${_run}; else exec ${_run}; fi")
  set_tests_properties(${F_TEST} PROPERTIES TIMEOUT 120 LABELS fuzz ENVIRONMENT QT_HASH_SEED=0)
  file(WRITE ${PROJECT_BINARY_DIR}/fuzzers/${name}.env
    "QV_FUZZ_PROGRAM='${_exe}'\nQV_FUZZ_TARGET='${F_TARGET}'\nQV_FUZZ_SEEDS='${F_SEEDS}'\nQV_FUZZ_MAX_LEN='${F_MAX_LEN}'\n")
endfunction()
