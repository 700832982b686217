# Packages of the installed tree. `cpack -G DEB` makes the Debian package (installed under /usr, its
# dependencies read from the programs' libraries); `cpack -G TGZ` makes the archive an update
# artifact is: the tree itself, bin/ and share/ at the top.
set(CPACK_PACKAGE_NAME "quorvelline-app")
set(CPACK_PACKAGE_VENDOR "Quorvelline")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "AI-Powered Local Bookmark Manager")
set(CPACK_PACKAGE_CONTACT "you")
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE "gzip")
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_ARCHIVE_TGZ_FILE_NAME "quorvelline-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
include(CPack)
