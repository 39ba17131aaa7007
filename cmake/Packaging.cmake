# The station PC's package: the host, the module and the OPC client under /opt/korva, the
# systemd unit, an example configuration, and the station's system user (deploy/debian).
include(GNUInstallDirs)

set(KORVA_PREFIX /opt/korva)
# The host finds the module and the OPC client in lib/ beside its bin/ (InstallLayout.h);
# RUNPATH covers any library they link by name.
set_target_properties(korva-host PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
set_target_properties(producao_automatica opcclient PROPERTIES INSTALL_RPATH "$ORIGIN")
# relocations resolved and made read-only at load: a station runs for months
foreach(target korva-host producao_automatica opcclient)
    target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
endforeach()

install(TARGETS korva-host RUNTIME DESTINATION ${KORVA_PREFIX}/bin COMPONENT station)
install(TARGETS producao_automatica opcclient
        LIBRARY DESTINATION ${KORVA_PREFIX}/lib COMPONENT station
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES deploy/korva-station@.service DESTINATION /lib/systemd/system COMPONENT station)
# 0600 in the package; postinst gives it to the station's user (dpkg-statoverride), so an
# upgrade keeps both the file (a conffile) and its owner.
install(FILES deploy/korva-station.ini DESTINATION /etc/korva COMPONENT station
        PERMISSIONS OWNER_READ OWNER_WRITE)
install(FILES deploy/debian/copyright DESTINATION share/doc/korva-station COMPONENT station)
install(FILES ${CMAKE_BINARY_DIR}/deploy/changelog.gz
        DESTINATION share/doc/korva-station COMPONENT station)

# Debian's changelog, compressed as policy wants it
configure_file(deploy/debian/changelog.in ${CMAKE_BINARY_DIR}/deploy/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/deploy/changelog.gz
    COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/deploy/changelog > ${CMAKE_BINARY_DIR}/deploy/changelog.gz
    DEPENDS ${CMAKE_BINARY_DIR}/deploy/changelog)
add_custom_target(korva_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/deploy/changelog.gz)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME korva-station)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Korva station maintainers <estacao@korva.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "automated production station of a packing line")
set(CPACK_PACKAGE_DESCRIPTION
    "The station takes every box from the line's equipment, checks it against\n\
the plant database, records it, prints its label and answers the conveyor\n\
controller. Installs korva-host under /opt/korva, the unit\n\
korva-station@.service (one instance per line) and an example\n\
configuration in /etc/korva.")
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};station;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see: the platform plugins of the unit (eglfs; offscreen for a
# check without a display, is in libqt6gui6, which dpkg-shlibdeps finds), the user's creation,
# a font for the screen.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libqt6opengl6, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-daemon")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/deploy/debian/postinst
    ${CMAKE_SOURCE_DIR}/deploy/debian/prerm
    ${CMAKE_SOURCE_DIR}/deploy/debian/postrm
    ${CMAKE_SOURCE_DIR}/deploy/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
