# Where the programs install, the files that go beside them (systemd unit, desktop entry, icons;
# the macOS bundle's Info.plist and the host's launchd plist) and CPack's Debian package.
# Included before the parts, so their install() rules see GNUInstallDirs.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND NOT APPLE)
  set(CMAKE_INSTALL_PREFIX "/usr" CACHE PATH "Install prefix" FORCE)
endif()
include(GNUInstallDirs)
# Nothing installs a library of its own: the programs find Qt where the system keeps it, without
# the $ORIGIN run path that qt_standard_project_setup() adds.
set(CMAKE_INSTALL_RPATH "")

# `cmake --install` and cpack take what is built; `./dev package` builds only the two programs.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(ORBISGATE_PACKAGING_SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/packaging")
set(ORBISGATE_PACKAGING_BINARY "${CMAKE_CURRENT_BINARY_DIR}/packaging")
set(ORBISGATE_ASSETS "${CMAKE_CURRENT_SOURCE_DIR}/client/assets")

# The macOS bundle's identity, used by the client's bundle properties and by the check below.
set(ORBISGATE_BUNDLE_ID "com.orbisgate.client")
set(ORBISGATE_LAUNCHD_LABEL "com.orbisgate.vpnhost")
set(ORBISGATE_BUNDLE_INFO_PLIST "${ORBISGATE_PACKAGING_SOURCE}/macos/Info.plist.in")

configure_file("${ORBISGATE_PACKAGING_SOURCE}/linux/orbisgate-vpnhost.service.in"
               "${ORBISGATE_PACKAGING_BINARY}/orbisgate-vpnhost.service" @ONLY)
configure_file("${ORBISGATE_PACKAGING_SOURCE}/macos/vpnhost.launchd.plist.in"
               "${ORBISGATE_PACKAGING_BINARY}/${ORBISGATE_LAUNCHD_LABEL}.plist" @ONLY)

# On macOS CMake fills the Info.plist template from the client's bundle properties; elsewhere it is
# filled here with the same values so that its syntax can be checked.
if(NOT APPLE)
  set(MACOSX_BUNDLE_EXECUTABLE_NAME orbisgate)
  set(MACOSX_BUNDLE_GUI_IDENTIFIER "${ORBISGATE_BUNDLE_ID}")
  set(MACOSX_BUNDLE_BUNDLE_NAME Orbisgate)
  set(MACOSX_BUNDLE_SHORT_VERSION_STRING "${PROJECT_VERSION}")
  set(MACOSX_BUNDLE_BUNDLE_VERSION "${PROJECT_VERSION}")
  set(MACOSX_BUNDLE_COPYRIGHT "Orbisgate")
  configure_file("${ORBISGATE_BUNDLE_INFO_PLIST}" "${ORBISGATE_PACKAGING_BINARY}/Info.plist")
endif()

if(APPLE)
  install(FILES "${ORBISGATE_PACKAGING_BINARY}/${ORBISGATE_LAUNCHD_LABEL}.plist" DESTINATION /Library/LaunchDaemons)
elseif(UNIX)
  install(FILES "${ORBISGATE_PACKAGING_BINARY}/orbisgate-vpnhost.service" DESTINATION lib/systemd/system)
  install(FILES "${ORBISGATE_PACKAGING_SOURCE}/linux/orbisgate.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  set(icons "${CMAKE_INSTALL_DATADIR}/icons/hicolor")
  install(FILES "${ORBISGATE_ASSETS}/icon/app_icon_32.png" DESTINATION "${icons}/32x32/apps" RENAME orbisgate.png)
  install(FILES "${ORBISGATE_ASSETS}/icon/app_icon_32@2x.png" DESTINATION "${icons}/64x64/apps" RENAME orbisgate.png)
  install(FILES "${ORBISGATE_ASSETS}/src/app_icon.svg" DESTINATION "${icons}/scalable/apps" RENAME orbisgate.svg)
endif()

# The Debian package: client, host, unit, desktop entry and icons.
set(ORBISGATE_PACKAGE_MAINTAINER "Orbisgate developers <packaging@orbisgate.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbisgate)
set(CPACK_PACKAGE_VENDOR Orbisgate)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Enterprise VPN client with its privileged VPN host")
set(CPACK_PACKAGE_DESCRIPTION "The Orbisgate desktop client signs in to the company's VPN service, \
lists its servers and asks the VPN host (a root daemon run by systemd, driving OpenVPN) to bring \
the tunnel up or down. Members of the orbisgate group may use the VPN host.")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORBISGATE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Libraries are found by dpkg-shlibdeps; the QML modules and the platform plugins load at run time.
# The host runs dnsmasq as the tunnel's DNS forwarder where systemd-resolved does not run, and nft
# for its own firewall table.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "openvpn, dnsmasq-base, nftables, adduser, ca-certificates, qt6-qpa-plugins, qml6-module-qtqml, \
qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qtquick-layouts, qml6-module-qtquick-shapes, qml6-module-qtquick-window, \
qml6-module-qtqml-workerscript")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${ORBISGATE_PACKAGING_SOURCE}/debian/postinst"
    "${ORBISGATE_PACKAGING_SOURCE}/debian/prerm"
    "${ORBISGATE_PACKAGING_SOURCE}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# The unit's RuntimeDirectory is /run/orbisgate: a client built for another socket would not find it.
set(CPACK_ORBISGATE_HOST_SOCKET "${ORBISGATE_HOST_SOCKET}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/packagingSocketCheck.cmake")
include(CPack)

# Syntax of the unit, the desktop entry and the plists, and what `cmake --install` puts where.
if("client" IN_LIST ORBISGATE_PARTS AND "host" IN_LIST ORBISGATE_PARTS AND UNIX AND NOT APPLE)
  add_test(NAME packaging_files
           COMMAND "${ORBISGATE_PACKAGING_SOURCE}/tests/checkPackagingFiles.sh" "${CMAKE_CURRENT_BINARY_DIR}")
  set_tests_properties(packaging_files PROPERTIES LABELS unit)
endif()
