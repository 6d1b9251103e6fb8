# The Debian package (scripts/package): the binary, the desktop entry and file-manager action,
# the icon, the help page and the manual page. Library dependencies come from dpkg-shlibdeps.
include(GNUInstallDirs)
# The package holds the application only: installing needs it built, not every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/orvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orvane")
set(CPACK_PACKAGE_CONTACT "Orvane developers <orvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "glass terminal with tmux control mode")
set(CPACK_PACKAGE_DESCRIPTION "A terminal for Linux desktops (X11 and Wayland): tabs and split panes, \
tmux control mode on this machine and over SSH, a server list and a built-in SSH client.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The toolkit's X11 platform plugin is only a recommendation of its GUI library; without it
# nothing opens on X11.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tmux, openssh-client, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, fonts-noto-color-emoji, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-wqy-microhei")
set(CPACK_STRIP_FILES ON)
include(CPack)
