# cmake --install (and `make install PREFIX=... DESTDIR=...`): the programs in bin/, the
# resources in share/kel/ (found there by the installed program), the sample game folder
# in share/kel/sample (copied to the user's data folder on first use), the desktop entry,
# the icon in the hicolor theme and the man pages.
include(GNUInstallDirs)

install(TARGETS kel kel-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${KEL_PROGRAM_DIR}/res/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kel/res
        PATTERN "prefs.txt" EXCLUDE PATTERN ".kel-tmp-*" EXCLUDE)
install(FILES ${KEL_PROGRAM_DIR}/charmap DESTINATION ${CMAKE_INSTALL_DATADIR}/kel)
foreach(folder tags plugins local)
  install(DIRECTORY ${KEL_PROGRAM_DIR}/${folder} DESTINATION ${CMAKE_INSTALL_DATADIR}/kel/sample
          PATTERN ".kel-tmp-*" EXCLUDE)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/res/kel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 48 256)
  install(FILES ${KEL_ICON_DIR}/${size}/kel.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The man pages: each made at build time from its template and the program's own help text
# (cmake/ManPage.cmake), so that it cannot drift from --help; they carry the one version.
set(KEL_MAN_PAGES)
foreach(program kel kel-tool)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}>
            -DTEMPLATE=${PROJECT_SOURCE_DIR}/docs/man/${program}.1 -DOUTPUT=${page}
            -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/docs/man/${program}.1
            ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    COMMENT "Making the man page ${program}.1")
  list(APPEND KEL_MAN_PAGES ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(kel_man_pages ALL DEPENDS ${KEL_MAN_PAGES})
