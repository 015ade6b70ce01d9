# Reads every #include "dir/..." of the program's sources and fails on any include that
# points against the layers: base <- platform; base <- ui; base <- tagstore <- collections
# <- editors (data); data and ui <- the windows subfolders; everything <- app. A windows
# folder uses no other windows folder but tagstore/windows, where the tag editor framework
# that every editor window builds on lives.
# Run as: cmake -DSOURCE_DIR=... -P check_includes.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not given")
endif()

# Each folder, most specific first, with the include prefixes it may use.
set(layers
  "tagstore/windows|base tagstore ui tagstore/windows"
  "collections/windows|base tagstore collections editors ui tagstore/windows collections/windows"
  "editors/windows|base tagstore collections editors ui tagstore/windows editors/windows"
  "base|base"
  "platform|base platform"
  "ui|base ui"
  "tagstore|base tagstore"
  "collections|base tagstore collections"
  "editors|base tagstore collections editors"
  "app|base platform ui tagstore collections editors tagstore/windows collections/windows editors/windows app")

set(violations "")
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/base/*.h ${SOURCE_DIR}/base/*.cpp
  ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp
  ${SOURCE_DIR}/ui/*.h ${SOURCE_DIR}/ui/*.cpp
  ${SOURCE_DIR}/tagstore/*.h ${SOURCE_DIR}/tagstore/*.cpp
  ${SOURCE_DIR}/collections/*.h ${SOURCE_DIR}/collections/*.cpp
  ${SOURCE_DIR}/editors/*.h ${SOURCE_DIR}/editors/*.cpp
  ${SOURCE_DIR}/app/*.h ${SOURCE_DIR}/app/*.cpp)
foreach(source ${sources})
  # The layer of this file: the first entry whose folder holds it.
  set(allowed "")
  foreach(layer ${layers})
    string(REPLACE "|" ";" parts "${layer}")
    list(GET parts 0 folder)
    list(GET parts 1 prefixes)
    string(LENGTH "${folder}/" n)
    string(SUBSTRING "${source}" 0 ${n} head)
    if(head STREQUAL "${folder}/")
      string(REPLACE " " ";" allowed "${prefixes}")
      break()
    endif()
  endforeach()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${includes})
    # Kel's own headers are named from the source root: "dir/..." (and "dir/windows/...").
    if(line MATCHES "#[ \t]*include[ \t]*\"(([a-z]+)/(windows/)?)[^\"]*\"")
      set(target "${CMAKE_MATCH_2}")
      if(CMAKE_MATCH_3)
        set(target "${CMAKE_MATCH_2}/windows")
      endif()
      list(FIND allowed "${target}" found)
      if(found EQUAL -1)
        string(APPEND violations "${source}: ${line}\n")
      endif()
    endif()
    # The data code and the toolkit never see the window system or GTK directly.
    if(NOT source MATCHES "^(platform|app)/" AND line MATCHES "<(GLFW|gtk|gdk|X11|alsa)/")
      string(APPEND violations "${source}: ${line}\n")
    endif()
    if(source MATCHES "^(base|tagstore|collections|editors)/" AND NOT source MATCHES "/windows/"
       AND line MATCHES "<GL/")
      string(APPEND violations "${source}: ${line}\n")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes against the layers:\n${violations}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files follow the layers")
