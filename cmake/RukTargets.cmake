# ruk_library(<name> SOURCES ... [DEPS ...])
# One static library per source folder; DEPS are linked PUBLIC so the target
# graph mirrors the architecture.
function(ruk_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src/platform ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# ruk_test(<name> SOURCES ... [DEPS ...] [LOCK <resource>])
# A GoogleTest executable whose cases are listed to CTest one by one. With
# LOCK, no two of its cases (or of any test holding the same resource) run
# at once: for tests that share something they change, such as a cluster.
function(ruk_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LOCK" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Tests find fixtures and peers in the source tree through this.
  target_compile_definitions(${name} PRIVATE RUK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(ARG_LOCK)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES RESOURCE_LOCK ${ARG_LOCK})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()
