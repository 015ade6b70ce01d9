# The program `kel`, built into the program folder beside its resources.
add_executable(kel main.cpp mainloop.cpp)
target_link_libraries(kel PRIVATE kel_shell kel_platform kel_ui)
# The windows of the shell and the tag store, and the editors once they exist (their
# folders come after this one, so they are found by file, and linked by name).
if(EXISTS ${PROJECT_SOURCE_DIR}/app/windows.cmake)
  target_link_libraries(kel PRIVATE kel_appwindows kel_tagstore_ui)
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/editors/tageditor.cpp)
  target_link_libraries(kel PRIVATE kel_editors)
  target_compile_definitions(kel PRIVATE KEL_HAS_EDITORS=1)
endif()
add_dependencies(kel kel_resources)
set_target_properties(kel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KEL_PROGRAM_DIR})
