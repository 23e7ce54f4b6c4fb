# Helpers shared by the folders' CMakeLists: every folder is one library of its .cpp files.

# brikfall_library(name [DIRS dir...] [FILES file...] [EXCLUDE file...]) : a static library of every .cpp
# in the dirs, and of the files named.
function(brikfall_library name)
  cmake_parse_arguments(BL "" "" "DIRS;FILES;EXCLUDE" ${ARGN})
  set(sources ${BL_FILES})
  foreach(d IN LISTS BL_DIRS)
    file(GLOB s CONFIGURE_DEPENDS ${d}/*.cpp)
    list(APPEND sources ${s})
  endforeach()
  foreach(e IN LISTS BL_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX ".*/${e}$")
  endforeach()
  if(NOT sources)
    # An empty folder still gives a target, so that dependants link.
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
endfunction()

# brikfall_test(name DIR dir LIBS lib...) : one GoogleTest program of every *.cpp in dir.
function(brikfall_test name)
  cmake_parse_arguments(BT "" "DIR" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${BT_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${BT_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  brikfall_test_environment(${name})
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60)
endfunction()

# Test programs run (and are listed) through env with the test environment: ctest's ENVIRONMENT
# property does not survive gtest_discover_tests with more than one variable.
function(brikfall_test_environment target)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;${BRIKFALL_TEST_ENV}")
endfunction()
