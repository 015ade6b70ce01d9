# kel_add_test(NAME SOURCES... LIBS ...): one GoogleTest executable per library,
# registered with CTest through gtest_discover_tests.
include(GoogleTest)
find_package(GTest REQUIRED)

function(kel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    KEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KEL_PROGRAM_DIR="${KEL_PROGRAM_DIR}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# Copy a resource file into the program folder at build time.
function(kel_copy_resource target src dst)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${KEL_PROGRAM_DIR}/${dst})
endfunction()
