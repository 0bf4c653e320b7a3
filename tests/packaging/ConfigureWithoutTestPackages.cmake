# Configures the program with the tests and benchmarks off while every package
# only they need is hidden: a required lookup of one of them fails the
# configure, and a lookup at all leaves its trace in the cache.
set(hidden GTest benchmark nlohmann_json RapidJSON simdjson)
set(args -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR}
  -DPELAGON_BUILD_TESTS=OFF -DPELAGON_BUILD_BENCH=OFF -DPELAGON_FUZZ=OFF)
foreach(p IN LISTS hidden)
  list(APPEND args -DCMAKE_DISABLE_FIND_PACKAGE_${p}=ON)
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} ${args} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The configure without the test packages failed:\n${out}")
endif()
file(STRINGS ${WORK_DIR}/CMakeCache.txt cache)
foreach(line IN LISTS cache)
  if(line MATCHES "^(GTest_DIR|GTEST_[A-Z_]*|benchmark_DIR|nlohmann_json_DIR|RAPIDJSON_[A-Z_]*|RapidJSON_DIR|simdjson_DIR|Qt6Test_DIR)[:=]")
    message(SEND_ERROR "The configure still looks for a test or benchmark package: ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
