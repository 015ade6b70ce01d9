# The tag store's windows: the archive browser and the tag information window.
# kel_browsermodel is their display-free part (rows, sorting, commands), tested without
# a display; kel_tagstore_ui adds the widgets once the toolkit exists.
add_library(kel_browsermodel STATIC browsermodel.cpp)
target_include_directories(kel_browsermodel PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kel_browsermodel PUBLIC kel_tagstore)

# The windows need the toolkit (created after this folder; linked by name).
if(EXISTS ${PROJECT_SOURCE_DIR}/ui/CMakeLists.txt)
  add_library(kel_tagstore_ui STATIC rowviews.cpp archivebrowser.cpp taginfo.cpp)
  target_include_directories(kel_tagstore_ui PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(kel_tagstore_ui PUBLIC kel_browsermodel kel_tagstore kel_ui)
endif()
