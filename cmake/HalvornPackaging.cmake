# Installation and the Debian package.
#
# The four products and the message library they share go into one folder, lib/lxvst under the
# prefix, where Linux VST 2 hosts look (with ~/.lxvst, ~/.vst and LXVST_PATH). The products find
# libhalvorn_protocol.so.1 beside them through their $ORIGIN run path, so the folder may be moved
# or copied as a whole.
#
#   cmake --install build --prefix ~/.local      ->  ~/.local/lib/lxvst/
#   cpack -G DEB --config build/CPackConfig.cmake ->  /usr/lib/lxvst/ when installed
set(HALVORN_INSTALL_PLUGIN_DIR "lib/lxvst" CACHE STRING "Folder under the prefix for the plug-ins")

install(TARGETS halvorn_protocol
        LIBRARY DESTINATION ${HALVORN_INSTALL_PLUGIN_DIR} NAMELINK_SKIP COMPONENT plugins)
install(TARGETS ${HALVORN_PRODUCTS}
        LIBRARY DESTINATION ${HALVORN_INSTALL_PLUGIN_DIR} COMPONENT plugins)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "brackwen-plugins")
set(CPACK_PACKAGE_VENDOR "Halvorn")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Brackwen EQ, Compressor, Output and Input: VST 2 effect plug-ins")
set(CPACK_PACKAGE_DESCRIPTION
    "Four circuit-model audio effects (equaliser, compressor, output stage and input stage) for\n"
    "Linux VST 2 hosts, installed into /usr/lib/lxvst.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_COMPONENTS_ALL plugins)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Halvorn plug-in team <plugins@halvorn.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The runtime libraries (protobuf, zstd, zlib, jsoncpp, ...) are found by dpkg-shlibdeps from what
# the products and the message library actually link; the message library itself is ours and
# lives in the package, so its folder is searched as a private one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${HALVORN_PLUGIN_DIR})
include(CPack)
