# The program `kel`, built into the program folder beside its resources.
add_executable(kel main.cpp mainloop.cpp)
target_link_libraries(kel PRIVATE kel_shell kel_platform kel_ui)
add_dependencies(kel kel_resources)
set_target_properties(kel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KEL_PROGRAM_DIR})
