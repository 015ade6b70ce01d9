# ---- The editor windows: the tag editor framework and the plain text editor.
# kel_editors_text: the text conversions of the text-like groups; no toolkit, no display.
add_library(kel_editors_text STATIC textconvert.cpp)
target_include_directories(kel_editors_text PUBLIC ${PROJECT_SOURCE_DIR})

# kel_editors: the editor windows themselves. Creating and driving them needs no
# display; only drawing does.
if(TARGET kel_ui AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tageditor.cpp)
  add_library(kel_editors STATIC
    tageditor.cpp
    texteditor.cpp
  )
  target_include_directories(kel_editors PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(kel_editors PUBLIC kel_editors_text kel_ui kel_tagstore kel_shell)
  if(TARGET kel_editors_data)
    target_link_libraries(kel_editors PUBLIC kel_editors_data)
  endif()
endif()
