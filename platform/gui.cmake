# kel_platform: window, input and OpenGL context (GLFW 3), dialogs and clipboard (GTK 3).
pkg_check_modules(GLFW3 REQUIRED IMPORTED_TARGET glfw3)
find_package(OpenGL REQUIRED)
add_library(kel_platform STATIC window.cpp keytable.cpp)
target_include_directories(kel_platform PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kel_platform PUBLIC PkgConfig::GLFW3 OpenGL::GL OpenGL::GLU kel_platform_fs)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/gtk.cmake)
  include(gtk.cmake)
endif()
