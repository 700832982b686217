#include "app/transfer/bookmark_export.h"

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/transfer/tree_counts.h"

namespace quorvelline::transfer {

namespace {

constexpr std::string_view kHeader =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
    "<!-- This is an automatically generated file.\n"
    "     It will be read and overwritten.\n"
    "     DO NOT EDIT! -->\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
    "<TITLE>Bookmarks</TITLE>\n"
    "<H1>Bookmarks</H1>\n"
    "<DL><p>\n";

bool read_digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > text.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

std::int64_t row_date(const model::BookmarkWithChildren& row) {
  if (row.add_date) return *row.add_date;
  return rfc3339_to_unix_seconds(row.created_at).value_or(0);
}

}  // namespace

nlohmann::ordered_json to_json(const ExportResult& result) {
  nlohmann::ordered_json out;
  out["success"] = result.success;
  out["filePath"] = result.file_path;
  out["bookmarksCount"] = result.bookmarks_count;
  out["foldersCount"] = result.folders_count;
  return out;
}

std::optional<std::int64_t> rfc3339_to_unix_seconds(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
      !read_digits(text, 5, 2, month) || text[7] != '-' || !read_digits(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !read_digits(text, 11, 2, hour) ||
      text[13] != ':' || !read_digits(text, 14, 2, minute) || text[16] != ':' ||
      !read_digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  std::size_t pos = 19;
  if (pos < text.size() && text[pos] == '.') {
    const std::size_t start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
  }
  int offset_seconds = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int oh = 0, om = 0;
    if (!read_digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !read_digits(text, pos + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset_seconds = (oh * 3600 + om * 60) * (text[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // A leap second (:60) counts as the last second of its minute.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const std::int64_t days = sys_days(date).time_since_epoch().count();
  return days * 86400 + hour * 3600 + minute * 60 + std::min(second, 59) - offset_seconds;
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void generate_bookmark_items(std::string& out, const std::vector<model::BookmarkWithChildren>& items,
                             std::size_t depth) {
  const std::string indent(depth * 4, ' ');
  for (const auto& item : items) {
    const std::int64_t date = row_date(item);
    if (item.is_folder) {
      out += fmt::format("{}<DT><H3 ADD_DATE=\"{}\">{}</H3>\n", indent, date, escape_html(item.title));
      out += indent + "<DL><p>\n";
      generate_bookmark_items(out, item.children, depth + 1);
      out += indent + "</DL><p>\n";
    } else {
      out += fmt::format("{}<DT><A HREF=\"{}\" ADD_DATE=\"{}\">{}</A>\n", indent,
                         escape_html(item.url.value_or("")), date, escape_html(item.title));
    }
  }
}

std::string generate_bookmark_html(const std::vector<model::BookmarkWithChildren>& tree) {
  std::string out(kHeader);
  generate_bookmark_items(out, tree, 1);
  out += "</DL><p>\n";
  return out;
}

TreeCounts count_items(const std::vector<model::BookmarkWithChildren>& items) {
  TreeCounts counts;
  count_into(items, counts);
  return counts;
}

}  // namespace quorvelline::transfer
