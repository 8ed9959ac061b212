# The Debian package: `cpack -G DEB` in the build folder (scripts/package.sh does it all).
set(CPACK_PACKAGE_NAME korvex-config)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "korvex-config")
set(KORVEX_PACKAGE_MAINTAINER "korvex-config maintainers <maintainers@korvex-config.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${KORVEX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "find KORVEX Ethernet devices and set their network addresses")
# Debian shows the long description as it stands: lines short enough for a terminal.
set(CPACK_PACKAGE_DESCRIPTION
    "korvex-config logs in to a KORVEX Ethernet device over UDP, reads and writes
its IP address, subnet mask and gateway, reboots it into them and follows it to
its new address. It finds every device on the LAN segment by broadcast and
re-addresses or resets one by its MAC address, also when the device sits on a
foreign subnet.

korvex does the same from a shell, for scripts and for commissioning many
devices at once from a plan of MAC addresses and their new settings.")
if(TARGET korvex-sim)
    string(APPEND CPACK_PACKAGE_DESCRIPTION "

korvex-sim plays such devices inside a network namespace, so that the program
can be tried without hardware.")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
# strip keeps the compiler's version string (.comment) and .note, which Debian's own
# packages drop as well; this runs on the staged files of every package, whatever program
# it holds.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip-notes.cmake)
set(CPACK_KORVEX_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the libraries the programs link; Qt loads its platform plugins at
# run time, out of its sight, and without one no window can open.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The simulator gives a re-addressed device its new address with ip(8).
if(TARGET korvex-sim)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", iproute2")
endif()

# The menu entry's icon comes from the hicolor theme, which minimal systems lack, and Qt's
# own buttons speak the desktop's language with its translations. Wireshark
# takes the protocol dissector, and qt6-wayland lets the windows open natively on Wayland
# instead of through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wireshark, qt6-wayland")

include(CPack)
