# The native dialogs and the clipboard through GTK 3, with the program's remembered
# paths and the stand-ins that tests install. Included from gui.cmake into kel_platform.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
target_sources(kel_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogstandin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clipboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtkplatform.cpp
)
find_package(X11 REQUIRED)
target_link_libraries(kel_platform PUBLIC kel_shell PkgConfig::GTK3 PRIVATE X11::X11)
