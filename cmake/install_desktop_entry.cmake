# Run at install time, after the desktop entry is in place. A menu reads the entry from
# ~/.local/share/applications (where the README links it) or the system's folders, and knows
# nothing of the install prefix: the entry names the program by its absolute path, and the icon too
# outside the system's prefixes, whose icon theme holds it by name. An update archive's tree is
# installed in a place unknown here; the updater writes the paths into its entry there.
if("$ENV{QUORVELLINE_RELOCATABLE_TREE}" STREQUAL "1")
  return()
endif()
set(_entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/com.quorvelline.app.desktop")
file(READ "${_entry}" _text)

# The Exec key quotes its program: inside double quotes, ", `, $ and \ take a backslash; then the
# string value doubles every backslash.
set(_program "${CMAKE_INSTALL_PREFIX}/bin/quorvelline_app")
string(REPLACE "\\" "\\\\" _quoted "${_program}")
string(REPLACE "\"" "\\\"" _quoted "${_quoted}")
string(REPLACE "`" "\\`" _quoted "${_quoted}")
string(REPLACE "$" "\\$" _quoted "${_quoted}")
string(REPLACE "\\" "\\\\" _quoted "${_quoted}")
string(REGEX REPLACE "\nExec=[^\n]*" "\nExec=\"${_quoted}\"" _text "${_text}")

if(NOT CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/?$")
  string(REPLACE "\\" "\\\\" _icon "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/scalable/apps/com.quorvelline.app.svg")
  string(REGEX REPLACE "\nIcon=[^\n]*" "\nIcon=${_icon}" _text "${_text}")
endif()
file(WRITE "${_entry}" "${_text}")
