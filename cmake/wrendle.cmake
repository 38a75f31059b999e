# Developers: read CONTRIBUTING.md at the repository root before writing code (tests, commits, rules).
# Helpers shared by every concern's CMakeLists.

# wrendle_test(NAME <name> SOURCES <files...> LIBS <targets...>
#              [DEFINITIONS <NAME=value...>] [LOCKS <resource locks...>]
#              [LABELS <labels...>] [ENV <VAR=value...>] [TIMEOUT <seconds>])
# One GoogleTest executable, registered as one CTest test. LOCKS names shared resources such
# as `asset-ports` (5274-5277) or `signin-ports` (5280-5283): tests naming the same lock never
# run at the same time.
function(wrendle_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;DEFINITIONS;LOCKS;LABELS;ENV" ${ARGN})
  if(NOT WRENDLE_UNIT_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(T_DEFINITIONS)
    target_compile_definitions(${T_NAME} PRIVATE ${T_DEFINITIONS})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "WRENDLE_SOURCE_DIR=${PROJECT_SOURCE_DIR};${T_ENV}")
  if(T_LOCKS)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  else()
    set_tests_properties(${T_NAME} PROPERTIES LABELS unit)
  endif()
endfunction()
