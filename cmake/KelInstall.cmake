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

# The man pages carry the one version number.
set(KEL_VERSION ${PROJECT_VERSION})
foreach(page kel.1 kel-tool.1)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
