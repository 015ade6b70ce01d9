# kel_appwindows: the shell's windows (main menu, splash and About box, log viewer).
# The libraries it uses are defined in folders after this one; they are linked by name.
if(EXISTS ${PROJECT_SOURCE_DIR}/ui/CMakeLists.txt)
  add_library(kel_appwindows STATIC
    ${CMAKE_CURRENT_LIST_DIR}/mainmenu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/splash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/aboutbox.cpp
    ${CMAKE_CURRENT_LIST_DIR}/logviewer.cpp
  )
  target_include_directories(kel_appwindows PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(kel_appwindows PUBLIC kel_tagstore_ui kel_ui kel_collections kel_shell)
endif()
