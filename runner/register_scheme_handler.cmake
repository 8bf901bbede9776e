# Run by `cmake --install` after the desktop entry is in place: refreshes the desktop's cache of which
# entries take which schemes (mimeinfo.cache), so the entry's talemo:// claim is known at once, not at the
# desktop's next scan. A staged install (DESTDIR set) leaves this to the package's own scripts, and a
# machine without the tool goes without. Making Talemo the user's handler stays the user's own choice
# (`xdg-mime default talemo.desktop x-scheme-handler/talemo`, docs/running.md).
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
if(IS_ABSOLUTE "${TALEMO_APPLICATIONS_DIR}")
  set(applications "${TALEMO_APPLICATIONS_DIR}")
else()
  set(applications "${CMAKE_INSTALL_PREFIX}/${TALEMO_APPLICATIONS_DIR}")
endif()
find_program(TALEMO_UPDATE_DESKTOP_DATABASE update-desktop-database)
if(NOT TALEMO_UPDATE_DESKTOP_DATABASE)
  message(STATUS "update-desktop-database not found: the talemo:// handler is known at the desktop's next scan")
  return()
endif()
execute_process(COMMAND "${TALEMO_UPDATE_DESKTOP_DATABASE}" "${applications}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(STATUS "update-desktop-database ${applications}: ${result}")
endif()
