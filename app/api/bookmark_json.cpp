#include "app/api/bookmark_json.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/api/frame.h"
#include "app/http/router.h"
#include "core/json/writer.h"

namespace quorvelline::api {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_string(std::string& out, std::string_view s) {
  if (!http::valid_utf8(s)) {
    // Rare; the DOM writer decides how broken bytes are replaced, so its text is used as it is.
    out += json::dump_compact(nlohmann::ordered_json(std::string(s)));
    return;
  }
  out.push_back('"');
  std::size_t plain = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(s.data() + plain, s.size() - plain);
  out.push_back('"');
}

void append_opt(std::string& out, const model::OptString& s) {
  if (s) {
    append_string(out, *s);
  } else {
    out += "null";
  }
}

template <class I>
void append_int(std::string& out, I value) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, end);
}

void append_tag(std::string& out, const model::Tag& tag) {
  out += "{\"id\":";
  append_string(out, tag.id);
  out += ",\"name\":";
  append_string(out, tag.name);
  out += ",\"color\":";
  append_opt(out, tag.color);
  out += ",\"createdAt\":";
  append_string(out, tag.created_at);
  out.push_back('}');
}

// Every member but the closing brace, so a tree node can add its children.
void append_members(std::string& out, const model::Bookmark& b) {
  out += "{\"id\":";
  append_string(out, b.id);
  out += ",\"parentId\":";
  append_opt(out, b.parent_id);
  out += ",\"title\":";
  append_string(out, b.title);
  out += ",\"url\":";
  append_opt(out, b.url);
  out += ",\"description\":";
  append_opt(out, b.description);
  out += ",\"tags\":[";
  for (std::size_t i = 0; i < b.tags.size(); ++i) {
    if (i) out.push_back(',');
    append_tag(out, b.tags[i]);
  }
  out += "],\"favicon\":";
  append_opt(out, b.favicon);
  out += ",\"screenshot\":";
  append_opt(out, b.screenshot);
  out += ",\"chromeId\":";
  append_opt(out, b.chrome_id);
  out += ",\"addDate\":";
  if (b.add_date) {
    append_int(out, *b.add_date);
  } else {
    out += "null";
  }
  out += b.is_folder ? ",\"isFolder\":true" : ",\"isFolder\":false";
  out += b.is_favorite ? ",\"isFavorite\":true" : ",\"isFavorite\":false";
  out += ",\"sortOrder\":";
  append_int(out, b.sort_order);
  out += ",\"createdAt\":";
  append_string(out, b.created_at);
  out += ",\"updatedAt\":";
  append_string(out, b.updated_at);
}

// A rough size per bookmark, so long lists grow their buffer a few times only.
constexpr std::size_t kBytesPerBookmark = 400;

template <class T>
std::string list_text(const std::vector<T>& items) {
  std::string out;
  out.reserve(2 + items.size() * kBytesPerBookmark);
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    append_json(out, items[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace

void append_json(std::string& out, const model::Bookmark& bookmark) {
  append_members(out, bookmark);
  out.push_back('}');
}

void append_json(std::string& out, const model::BookmarkWithChildren& node) {
  append_members(out, node);
  out += ",\"children\":[";
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    if (i) out.push_back(',');
    append_json(out, node.children[i]);
  }
  out += "]}";
}

std::string to_json_text(const model::Bookmark& bookmark) {
  std::string out;
  out.reserve(kBytesPerBookmark);
  append_json(out, bookmark);
  return out;
}

std::string to_json_text(const std::vector<model::Bookmark>& bookmarks) { return list_text(bookmarks); }

std::string to_json_text(const std::vector<model::BookmarkWithChildren>& nodes) { return list_text(nodes); }

http::Response answer_bookmark(const Result<model::Bookmark>& result, int status) {
  if (!result) return error_answer(result.error());
  return http::json_response(status, to_json_text(*result));
}

http::Response answer_bookmarks(const Result<std::vector<model::Bookmark>>& result) {
  if (!result) return error_answer(result.error());
  return http::json_response(200, to_json_text(*result));
}

http::Response answer_tree(const Result<std::vector<model::BookmarkWithChildren>>& result) {
  if (!result) return error_answer(result.error());
  return http::json_response(200, to_json_text(*result));
}

}  // namespace quorvelline::api
