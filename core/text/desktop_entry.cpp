/*
 * Escapes text for freedesktop entry files: string values get backslash escapes, and Exec
 * arguments get double quotes and their own escaping. Neither function rejects any input.
 */
#include "core/text/desktop_entry.h"

namespace quorvelline::text {

std::string desktop_entry_value(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string desktop_exec_argument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    // The preceding backslash keeps the character literal inside the quotes; % is doubled
    // separately, so 50% becomes 50%%.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace quorvelline::text
