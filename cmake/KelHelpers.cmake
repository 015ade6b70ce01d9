# kel_add_test(NAME SOURCES... LIBS ...): one GoogleTest executable per library,
# registered with CTest through gtest_discover_tests.
# GoogleTest is looked for only when the tests (or the benchmarks, whose browser bench uses
# its support) are built: running Kel does not need it.
if(KEL_BUILD_TESTS OR KEL_BUILD_BENCH)
  include(GoogleTest)
  find_package(GTest REQUIRED)
endif()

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

# The data libraries must link neither OpenGL, GLFW nor GTK (so that they are tested and
# used without a display). Checked once the whole tree is configured.
function(_kel_collect_links target out)
  set(seen ${${out}})
  get_target_property(links ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  foreach(link ${links} ${interface})
    if(link AND NOT link IN_LIST seen)
      list(APPEND seen ${link})
      if(TARGET ${link})
        _kel_collect_links(${link} seen)
      endif()
    endif()
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(kel_check_data_libraries)
  foreach(lib kel_base kel_tagstore kel_collections kel_editors_data)
    set(all "")
    _kel_collect_links(${lib} all)
    foreach(link ${all})
      if(link MATCHES "OpenGL|GLFW|GTK|glfw|gtk|X11")
        message(FATAL_ERROR "${lib} is data code but links ${link}")
      endif()
    endforeach()
  endforeach()
endfunction()
