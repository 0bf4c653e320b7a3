# Shared helpers for the layer targets.

option(PELAGON_PCH "Precompile the common Qt, QCoro and test framework headers" ON)
# The layers compiled as a few large units instead of one per file: a first
# build takes fewer steps and less time, while an edit recompiles its whole
# batch (off for development).
option(PELAGON_UNITY_BUILD "Compile the layers in batches of sources" OFF)
option(PELAGON_OPTIMIZE_TESTS "Compile the test programs' own code with the build type's optimisation" OFF)

# pelagon_precompile(<target> <header>...): the headers (under cmake/pch) are parsed
# once for the target. Sources must still include what they use: a build with
# -DPELAGON_PCH=OFF shows a missing include.
function(pelagon_precompile target)
  if(NOT PELAGON_PCH)
    return()
  endif()
  set(headers)
  foreach(h IN LISTS ARGN)
    list(APPEND headers ${PROJECT_SOURCE_DIR}/cmake/pch/${h})
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# pelagon_reuse_precompiled(<target> <owner> <header>...): the target takes the
# owner's precompiled headers, built once for every target compiled with the
# same flags (a copy per target cost more than half a minute of a first build
# for each); without an owner it precompiles its own.
function(pelagon_reuse_precompiled target owner)
  if(NOT PELAGON_PCH)
    return()
  endif()
  if(TARGET ${owner} AND NOT target STREQUAL owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    pelagon_precompile(${target} ${ARGN})
  endif()
endfunction()

# pelagon_test_precompiled_owner(<owner> [GUI]): an empty target that only
# holds the test programs' precompiled headers, with their compile flags, so
# that building one test program does not build another's.
function(pelagon_test_precompiled_owner owner)
  cmake_parse_arguments(O "GUI" "" "DEPS" ${ARGN})
  add_library(${owner} OBJECT ${PROJECT_SOURCE_DIR}/tests/support/Dummy.cpp)
  target_link_libraries(${owner} PRIVATE pelagon_testsupport ${O_DEPS})
  pelagon_test_flags(${owner})
  if(O_GUI)
    pelagon_precompile(${owner} TestPch.h GuiPch.h)
  else()
    pelagon_precompile(${owner} TestPch.h)
  endif()
endfunction()

# The flags of the test programs' own code.
function(pelagon_test_flags target)
  pelagon_warnings(${target})
  pelagon_sanitize(${target})
  if(NOT PELAGON_OPTIMIZE_TESTS)
    # The code under test keeps the build's optimisation; the tests' own code
    # (assertions, fixtures, instantiated templates) compiles several times
    # faster unoptimised.
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# pelagon_batch(<target>): with PELAGON_UNITY_BUILD, the target's sources are
# compiled eight to a unit.
function(pelagon_batch target)
  if(NOT PELAGON_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 8)
  # Inside a batch every source but the first counts as a header to GCC,
  # which then flags coroutine frames holding anonymous-namespace types.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

function(pelagon_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # At -O3 GCC 12 sees overlapping copies inside its own std::string
    # operator+ (a known false report of the compiler, gone in 13), which
    # would fail every Release build.
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-restrict>)
  endif()
endfunction()

function(pelagon_sanitize target)
  if(PELAGON_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC 12 reports std::variant moves as "maybe uninitialized" once ASan
      # instruments optimised code; the sanitizer itself checks the real thing.
      target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(PELAGON_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
  if(PELAGON_FUZZ)
    # clang 14 cannot lay out coroutine frames under sancov together with
    # UBSan's function check ("difference across sections"), so that one check is off.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# pelagon_layer(NAME <layer> [DIRS subdir...] DEPS <targets...> [PRIVATE_DEPS <targets...>])
# Every .cpp of the layer's folder (and listed subfolders) goes into one static library.
# DEPS are what the layer's headers expose; PRIVATE_DEPS only its sources use.
function(pelagon_layer)
  cmake_parse_arguments(L "" "NAME" "DIRS;DEPS;PRIVATE_DEPS;RESOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(d IN LISTS L_DIRS)
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.h)
    list(APPEND sources ${more})
  endforeach()
  if(NOT sources)
    # A layer with no code yet still has to exist for the layers above it.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/empty_${L_NAME}.cpp)
    file(WRITE ${stub} "// empty layer\n")
    set(sources ${stub})
  endif()
  add_library(pelagon_${L_NAME} STATIC ${sources} ${L_RESOURCES})
  target_include_directories(pelagon_${L_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(pelagon_${L_NAME} PUBLIC ${L_DEPS})
  if(L_PRIVATE_DEPS)
    target_link_libraries(pelagon_${L_NAME} PRIVATE ${L_PRIVATE_DEPS})
  endif()
  pelagon_warnings(pelagon_${L_NAME})
  pelagon_sanitize(pelagon_${L_NAME})
  # Every layer is compiled with the same flags; the lowest one owns the headers.
  pelagon_reuse_precompiled(pelagon_${L_NAME} pelagon_util CorePch.h)
  pelagon_batch(pelagon_${L_NAME})
endfunction()

# pelagon_test_suite(NAME <layer> DEPS <targets...>)
# Every *Test.cpp of the folder becomes part of one test program; each test case is its own CTest test.
function(pelagon_test_suite)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "DEPS;EXTRA" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  if(NOT sources)
    return()
  endif()
  if(T_GUI)
    set(test_main ${PROJECT_SOURCE_DIR}/tests/support/GuiTestMain.cpp)
  else()
    set(test_main ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
  endif()
  add_executable(${T_NAME}_tests ${sources} ${test_main} ${T_EXTRA})
  target_link_libraries(${T_NAME}_tests PRIVATE pelagon_testsupport ${T_DEPS})
  target_compile_definitions(${T_NAME}_tests PRIVATE
    PELAGON_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    PELAGON_BUILD_DIR="${PROJECT_BINARY_DIR}")
  pelagon_test_flags(${T_NAME}_tests)
  if(T_GUI)
    pelagon_reuse_precompiled(${T_NAME}_tests pelagon_gui_test_pch TestPch.h GuiPch.h)
  else()
    pelagon_reuse_precompiled(${T_NAME}_tests pelagon_test_pch TestPch.h)
  endif()
  pelagon_batch(${T_NAME}_tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${T_NAME}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS ${T_NAME})
endfunction()
