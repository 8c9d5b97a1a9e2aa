# The Linux package, velto-vpn_<version>_amd64.deb: `cmake --build build --target package`.
# Everything goes on Debian's paths under VELTO_PACKAGE_PREFIX (/usr): the programs in bin/, their
# private libraries and helpers in VELTO_PACKAGE_LIB_DIR (lib/velto-vpn), where the programs look
# for them (app/core/platform/install_paths.*). A new part is one install() line in its section.
set(velto_pkg_lib "${VELTO_PACKAGE_LIB_DIR}")
set(velto_pkg_lib_path "${VELTO_PACKAGE_PREFIX}/${VELTO_PACKAGE_LIB_DIR}")
set(velto_pkg_doc share/doc/velto-vpn)
set(velto_pkg_out "${CMAKE_BINARY_DIR}/packaging")
set(velto_pkg_src "${PROJECT_SOURCE_DIR}/packaging")
set(velto_pkg_maintainer "Velto VPN <support@veltovpn.net>")

# Our shared libraries are found in the library folder; the build folder's RPATH is dropped at install.
set_target_properties(velto app PROPERTIES INSTALL_RPATH "${velto_pkg_lib_path}")

# --- Programs ---
install(TARGETS velto velto_vpn RUNTIME DESTINATION bin)
# The build keeps the name velto_vpn that its scripts and tests use; Debian's name has a hyphen.
install(CODE "file(RENAME \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/velto_vpn\"
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/velto-vpn\")")

# --- Private libraries and helpers ---
install(TARGETS velto_core app LIBRARY DESTINATION "${velto_pkg_lib}" NAMELINK_SKIP)
if(TARGET burrowd)
  install(TARGETS burrowd RUNTIME DESTINATION "${velto_pkg_lib}")
endif()

# --- The system-wide daemon: program, unit, the protocol its clients speak; enabled by the postinst ---
if(TARGET velto-netd)
  install(TARGETS velto-netd RUNTIME DESTINATION "${velto_pkg_lib}")
  install(FILES "${PROJECT_SOURCE_DIR}/netd/velto-netd.service" DESTINATION lib/systemd/system)
  install(FILES "${PROJECT_SOURCE_DIR}/netd/PROTOCOL.md" DESTINATION "${velto_pkg_doc}" RENAME netd-PROTOCOL.md)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${velto_pkg_src}/postinst;${velto_pkg_src}/prerm;${velto_pkg_src}/postrm")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

# --- Desktop integration: entry, icons, metainfo ---
# The icon is drawn from the mascot at each hicolor size, as the Windows runner's is.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(velto_mascot "${PROJECT_SOURCE_DIR}/app/window/assets/brand/mascot.svg")
set(velto_pkg_icons)
foreach(px 16 22 24 32 48 64 128 256 512)
  set(png "${velto_pkg_out}/icons/${px}x${px}/velto-vpn.png")
  add_custom_command(OUTPUT "${png}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${velto_pkg_out}/icons/${px}x${px}"
    COMMAND "${RSVG_CONVERT}" -w ${px} -h ${px} -o "${png}" "${velto_mascot}"
    DEPENDS "${velto_mascot}" VERBATIM)
  list(APPEND velto_pkg_icons "${png}")
  install(FILES "${png}" DESTINATION "share/icons/hicolor/${px}x${px}/apps")
endforeach()
install(FILES "${velto_mascot}" DESTINATION share/icons/hicolor/scalable/apps RENAME velto-vpn.svg)
install(FILES "${velto_pkg_src}/velto-vpn.desktop" DESTINATION share/applications)
install(FILES "${velto_pkg_src}/net.veltovpn.velto_vpn.metainfo.xml" DESTINATION share/metainfo)

# --- Manual pages and documents, compressed as Debian ships them (-n: no time stamp) ---
find_program(GZIP_PROGRAM gzip REQUIRED)
string(TIMESTAMP velto_pkg_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${velto_pkg_src}/changelog.in" "${velto_pkg_out}/changelog" @ONLY)
set(velto_pkg_gz)
foreach(source IN ITEMS "${velto_pkg_src}/velto.1" "${velto_pkg_src}/velto-vpn.1" "${velto_pkg_src}/velto-netd.8"
                        "${velto_pkg_out}/changelog")
  get_filename_component(name "${source}" NAME)
  set(gz "${velto_pkg_out}/${name}.gz")
  add_custom_command(OUTPUT "${gz}"
    COMMAND "${GZIP_PROGRAM}" -9nc "${source}" > "${gz}"
    DEPENDS "${source}")
  list(APPEND velto_pkg_gz "${gz}")
endforeach()
install(FILES "${velto_pkg_out}/velto.1.gz" "${velto_pkg_out}/velto-vpn.1.gz" DESTINATION share/man/man1)
install(FILES "${velto_pkg_out}/velto-netd.8.gz" DESTINATION share/man/man8)
install(FILES "${velto_pkg_out}/changelog.gz" "${velto_pkg_src}/copyright" "${velto_pkg_src}/README.Debian"
  DESTINATION "${velto_pkg_doc}")
add_custom_target(velto_package_files ALL DEPENDS ${velto_pkg_icons} ${velto_pkg_gz})

# --- The package ---
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velto-vpn)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${VELTO_PACKAGE_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "client for the Velto VPN service")
# Lines as dpkg shows them: CPack does not wrap.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
Sign in with an e-mail address or the service's Telegram bot, see the
subscription and its traffic, pick a location and route this computer's
traffic through the VPN with one button.

The package holds the window (velto-vpn), the command line (velto), the
AmneziaWG helper (burrowd) and, on systemd machines started at boot, the
daemon that makes AmneziaWG locations system-wide (velto-netd). The
proxy-core library libXray.so is not included.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${velto_pkg_maintainer}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELTO_SITE}")
# Dependencies come from the binaries (dpkg-shlibdeps); our own libraries are in the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Relative: dpkg-shlibdeps runs in the staging folder, which holds libvelto_core.so there.
string(REGEX REPLACE "^/" "" CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${velto_pkg_lib_path}")
# The window loads QML modules and the platform plug-in at run time: no binary names them.
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS qml6-module-qtqml qml6-module-qtqml-models
  qml6-module-qtqml-workerscript qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-shapes qml6-module-qtquick-templates qml6-module-qtquick-window qt6-qpa-plugins)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji, gnome-keyring")
include(CPack)
