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

# A string value of the entry: backslash, line feed, tab and carriage return escaped, as the updater
# and the launch-at-login entry write them.
function(_qv_entry_value text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Replaces the value of the key (a line of its own) without reading the new value as a pattern.
function(_qv_set_key key value)
  string(FIND "${_text}" "\n${key}=" _at)
  if(_at EQUAL -1)
    return()
  endif()
  string(SUBSTRING "${_text}" 0 ${_at} _before)
  math(EXPR _from "${_at} + 1")
  string(SUBSTRING "${_text}" ${_from} -1 _after)
  string(FIND "${_after}" "\n" _end)
  if(_end EQUAL -1)
    set(_after "")
  else()
    string(SUBSTRING "${_after}" ${_end} -1 _after)
  endif()
  set(_text "${_before}\n${key}=${value}${_after}" PARENT_SCOPE)
endfunction()

# The Exec key quotes its program: inside double quotes, ", `, $ and \ take a backslash and % is
# doubled (alone it would start a field code); then the whole is escaped as a string value.
set(_program "${CMAKE_INSTALL_PREFIX}/bin/quorvelline_app")
string(REPLACE "\\" "\\\\" _quoted "${_program}")
string(REPLACE "\"" "\\\"" _quoted "${_quoted}")
string(REPLACE "`" "\\`" _quoted "${_quoted}")
string(REPLACE "$" "\\$" _quoted "${_quoted}")
string(REPLACE "%" "%%" _quoted "${_quoted}")
_qv_entry_value("\"${_quoted}\"" _exec)
_qv_set_key(Exec "${_exec}")

if(NOT CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/?$")
  _qv_entry_value("${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/scalable/apps/com.quorvelline.app.svg" _icon)
  _qv_set_key(Icon "${_icon}")
endif()
file(WRITE "${_entry}" "${_text}")
