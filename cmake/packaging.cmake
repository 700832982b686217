# Packages of the installed tree. `cpack -G DEB` makes the Debian package (installed under /usr, its
# dependencies read from the programs' libraries); `cpack -G TGZ` makes the archive an update
# artifact is: the tree itself, bin/ and share/ at the top, named as a release names it for its
# platform (quorvelline-<version>-linux-<machine>.tar.gz). Each generator's own settings are in
# package_generators.cmake, which cpack reads per generator.
set(CPACK_PACKAGE_NAME "quorvelline-app")
set(CPACK_PACKAGE_VENDOR "Quorvelline")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "Quorvelline <support@quorvelline.example.com>")
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# HTTPS to the AI service and the update feed checks certificates against the system's authorities.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
set(CPACK_DEBIAN_COMPRESSION_TYPE "gzip")
set(CPACK_DEB_COMPONENT_INSTALL OFF)
# Only CPACK_ variables reach the generator settings.
set(CPACK_QUORVELLINE_UPDATE_ARCHIVE_NAME "quorvelline-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/package_generators.cmake")
include(CPack)
