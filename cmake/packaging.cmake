# Packages of the installed tree. `cpack -G DEB` makes the Debian package (installed under /usr, its
# dependencies read from the programs' libraries); `cpack -G TGZ` makes the archive an update
# artifact is: the tree itself, bin/ and share/ at the top, named as a release names it for its
# platform (quorvelline-<version>-linux-<machine>.tar.gz). Each generator's own settings are in
# package_generators.cmake, which cpack reads per generator.
set(CPACK_PACKAGE_NAME "quorvelline-app")
set(CPACK_PACKAGE_VENDOR "Quorvelline")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The package's long description (the Debian package writes it below the summary).
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvelline keeps bookmarks, folders, tags and spaces in one encrypted SQLite
file on this machine. The desktop application shows them in a window and in
any browser tab through a token-guarded HTTP API on 127.0.0.1; the
native-messaging host lets the companion Chrome extension save pages and check
addresses. Titles, tags, summaries and folder proposals can come from an
OpenAI-compatible chat service of the user's choice.")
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

# The copyright file Debian asks of every package, made from the notices of what is built into the
# programs. Only the Debian package installs it: a user's own install folder holds nothing but the
# tree an update replaces.
find_program(QV_PACKAGING_NODE node REQUIRED)
get_target_property(_qv_json_include nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
find_file(QV_JSON_HEADER nlohmann/json.hpp PATHS ${_qv_json_include} REQUIRED NO_DEFAULT_PATH)
set(_qv_copyright "${PROJECT_BINARY_DIR}/package/copyright")
add_custom_command(
  OUTPUT "${_qv_copyright}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/package"
  COMMAND "${QV_PACKAGING_NODE}" "${CMAKE_CURRENT_LIST_DIR}/debian_copyright.mjs" "${PROJECT_SOURCE_DIR}/frontend"
          "${QV_JSON_HEADER}" "${_qv_copyright}"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/debian_copyright.mjs" "${PROJECT_SOURCE_DIR}/frontend/package-lock.json"
          "${QV_JSON_HEADER}"
  COMMENT "Writing the Debian package's copyright file"
  VERBATIM)
add_custom_target(quorvelline_copyright ALL DEPENDS "${_qv_copyright}")
install(CODE "if(\"\$ENV{QUORVELLINE_DEBIAN_PACKAGE}\" STREQUAL \"1\")
  file(INSTALL \"${_qv_copyright}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME}\"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()")

# Only CPACK_ variables reach the generator settings.
set(CPACK_QUORVELLINE_UPDATE_ARCHIVE_NAME "quorvelline-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/package_generators.cmake")
include(CPack)
