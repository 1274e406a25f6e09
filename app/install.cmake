# Where the program goes when installed. Its tables live in its own folder (the data directory is
# the program file's directory), so the program has a folder of its own, /opt/sklad-gp, which
# the package makes the storekeepers' shared table folder. Paths are relative to the install
# prefix, "/" unless given: `cmake --install build` puts everything in place, and
# `cmake --install build --prefix STAGE` builds the same tree under STAGE.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/" CACHE PATH "Install prefix" FORCE)
endif()
set(WAREHOUSE_PROGRAM_DIR "opt/sklad-gp" CACHE STRING "Folder of the program and its tables, under the prefix")
set(WAREHOUSE_SHARE_DIR "usr/share" CACHE STRING "Folder of the desktop entry, icons and metainfo, under the prefix")
set(WAREHOUSE_BIN_DIR "usr/bin" CACHE STRING "Folder of the launcher, under the prefix")
set(WAREHOUSE_GROUP "sklad-gp" CACHE STRING "Group of the storekeepers who share the table folder")
set(WAREHOUSE_PROGRAM_PATH_DIR "/${WAREHOUSE_PROGRAM_DIR}")
set(WAREHOUSE_PROGRAM_PATH "/${WAREHOUSE_PROGRAM_DIR}/Project1")
set(WAREHOUSE_DESKTOP_ID "ru.skladgp.Warehouse")

# The program, and the demo tables beside it in demo/ (the package copies them into the table
# folder where no table of that name is there).
install(TARGETS Project1 RUNTIME DESTINATION ${WAREHOUSE_PROGRAM_DIR})
install(FILES ${DEMO_TABLES} DESTINATION ${WAREHOUSE_PROGRAM_DIR}/demo)

# The launcher: the menu entry starts the program through it.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/desktop/sklad-gp.in ${CMAKE_CURRENT_BINARY_DIR}/sklad-gp @ONLY)
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/sklad-gp DESTINATION ${WAREHOUSE_BIN_DIR})

# The desktop's menu entry, the software centre's description and the icon in every size.
set(WAREHOUSE_DESKTOP_FILE ${CMAKE_CURRENT_SOURCE_DIR}/desktop/${WAREHOUSE_DESKTOP_ID}.desktop)
set(WAREHOUSE_METAINFO_FILE ${CMAKE_CURRENT_SOURCE_DIR}/desktop/${WAREHOUSE_DESKTOP_ID}.metainfo.xml)
install(FILES ${WAREHOUSE_DESKTOP_FILE} DESTINATION ${WAREHOUSE_SHARE_DIR}/applications)
install(FILES ${WAREHOUSE_METAINFO_FILE} DESTINATION ${WAREHOUSE_SHARE_DIR}/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/assets/icon/${WAREHOUSE_DESKTOP_ID}-${size}.png
          DESTINATION ${WAREHOUSE_SHARE_DIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${WAREHOUSE_DESKTOP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/assets/icon/${WAREHOUSE_DESKTOP_ID}.svg
        DESTINATION ${WAREHOUSE_SHARE_DIR}/icons/hicolor/scalable/apps)

# The set-up notes, for whoever installs the package.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${WAREHOUSE_SHARE_DIR}/doc/sklad-gp)

# A plain install (no package) also puts the demo tables beside the program where none of that
# name is there, so that it starts on tables. The package leaves this to its postinst.
install(CODE "
  file(GLOB present LIST_DIRECTORIES false \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${WAREHOUSE_PROGRAM_DIR}/*\")
  set(names)
  foreach(file \${present})
    get_filename_component(name \"\${file}\" NAME)
    string(TOUPPER \"\${name}\" name)
    list(APPEND names \"\${name}\")
  endforeach()
  foreach(table ${DEMO_TABLES})
    get_filename_component(name \"\${table}\" NAME)
    string(TOUPPER \"\${name}\" upper)
    list(FIND names \"\${upper}\" found)
    if(found EQUAL -1)
      message(STATUS \"Demo table: \${name}\")
      file(COPY_FILE \"\${table}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${WAREHOUSE_PROGRAM_DIR}/\${name}\")
    endif()
  endforeach()
" COMPONENT tables_beside)

# The Debian package (`bash tools/setup.sh package`): everything above but the demo tables
# beside the program, which its postinst copies into the shared folder instead.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/package/postinst.in ${CMAKE_CURRENT_BINARY_DIR}/package/postinst
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sklad-gp)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_VENDOR "Склад готовой продукции")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Склад готовой продукции: остатки, картотека и приход изделий")
set(CPACK_PACKAGE_DESCRIPTION "The desktop program of a factory's finished-goods warehouse:
storekeepers enter stock balances, look through the balance cards and accept the goods the
workshops hand over. The tables live in /${WAREHOUSE_PROGRAM_DIR}, shared by the group ${WAREHOUSE_GROUP}.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Склад готовой продукции <sklad-gp@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links (found by dpkg-shlibdeps), and what Qt loads at run time:
# the X11 and Wayland platform plugins, Qt's Russian texts, and the fonts the windows use.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, fonts-liberation, passwd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/package/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)
