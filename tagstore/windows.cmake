# The tag store's windows: the archive browser and the tag information window.
# kel_browsermodel is their display-free part (rows, sorting, commands), tested without
# a display; kel_tagstore_ui adds the widgets once the toolkit exists.
add_library(kel_browsermodel STATIC browsermodel.cpp)
target_include_directories(kel_browsermodel PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kel_browsermodel PUBLIC kel_tagstore)
