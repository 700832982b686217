# Read by cpack for each generator it runs (CPACK_GENERATOR names it). The install step reads
# QUORVELLINE_RELOCATABLE_TREE: an update archive is unpacked wherever the user's copy lives, so its
# desktop entry cannot name the program by an absolute path yet (the updater writes it there); and
# QUORVELLINE_DEBIAN_PACKAGE: only the Debian package carries the copyright file.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_QUORVELLINE_UPDATE_ARCHIVE_NAME}")
  set(ENV{QUORVELLINE_RELOCATABLE_TREE} "1")
  set(ENV{QUORVELLINE_DEBIAN_PACKAGE} "0")
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
  set(ENV{QUORVELLINE_RELOCATABLE_TREE} "0")
  set(ENV{QUORVELLINE_DEBIAN_PACKAGE} "1")
endif()
