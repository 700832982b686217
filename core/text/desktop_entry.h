#pragma once

// Values of freedesktop desktop entries (menu entries, autostart entries) that name a path.

#include <string>
#include <string_view>

namespace quorvelline::text {

// A string value as the entry file holds it: backslash, line feed, tab and carriage return written
// as \\, \n, \t and \r. (Values here start with a quote or a slash, never with a blank.)
std::string desktop_entry_value(std::string_view text);

// One argument of an Exec key, before the value's own escaping: in double quotes, with ", `, $ and the
// backslash behind a backslash, and every % doubled (a single one would start a field code, as %f).
std::string desktop_exec_argument(std::string_view argument);

}  // namespace quorvelline::text
