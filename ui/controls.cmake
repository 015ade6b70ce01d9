# The controls built on the widget base: buttons, text fields and the undo history,
# scroll views, lists, menus, message boxes, dialogs, splitter and tab view.
target_sources(kel_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/undo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/button.cpp
  ${CMAKE_CURRENT_LIST_DIR}/checkbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scrollview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/textfield.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messagebox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quitquery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/splitter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tabview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/combobox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gridview.cpp
)
