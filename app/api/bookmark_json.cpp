/*
 * Writes tags, bookmarks and bookmark trees as JSON text by hand, appending into one string
 * instead of building a JSON value. append_string copies plain runs and escapes only what JSON
 * requires. A record is written as head members, then the tag array, then tail members. That split
 * lets BookmarkRowWriter produce the same text straight from a database row, calling a TagWriter
 * for the array and falling back to its mapper for rows it cannot read directly. text_size and
 * reserve_text size the buffer up front, and the answer_ helpers wrap results into HTTP responses.
 */
#include "app/api/bookmark_json.h"

#include <sys/mman.h>

#include <array>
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

// 1: a byte JSON escapes; 2: a byte of a multi-byte sequence, which must be checked as UTF-8.
constexpr auto kByteClass = [] {
  // For example, 'A' is class 0, '\n' and '"' are class 1, and 0xC3 is class 2. Unlisted ASCII
  // bytes, including 0x7F, stay plain.
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}();

void append_string(std::string& out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t plain = 0;
  while (plain < s.size() && kByteClass[p[plain]] == 0) ++plain;
  if (plain == s.size()) {
    // Ids, URLs, times and most titles: one scan, one copy.
    out.push_back('"');
    out.append(s);
    out.push_back('"');
    return;
  }
  // Only the part after the ASCII prefix is checked, since the prefix is already valid UTF-8.
  if (!http::valid_utf8(s.substr(plain))) {
    // Rare; the DOM writer decides how broken bytes are replaced, so its text is used as it is.
    out += json::dump_compact(nlohmann::ordered_json(std::string(s)));
    return;
  }
  out.push_back('"');
  out.append(s.data(), plain);
  // From here on, plain marks the start of the run not yet copied. Class 2 bytes stay in that run,
  // so valid multi-byte text is written unescaped.
  for (std::size_t i = plain; i < s.size(); ++i) {
    const auto c = p[i];
    if (kByteClass[c] != 1) continue;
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
  // Copies the run left after the last escape.
  out.append(s.data() + plain, s.size() - plain);
  out.push_back('"');
}

void append_opt(std::string& out, std::optional<std::string_view> s) {
  if (s) {
    append_string(out, *s);
  } else {
    out += "null";
  }
}

void append_opt(std::string& out, const model::OptString& s) {
  append_opt(out, s ? std::optional<std::string_view>(*s) : std::nullopt);
}

template <class I>
void append_int(std::string& out, I value) {
  // 24 bytes hold any 64-bit integer in decimal, which is at most 20 characters including the
  // sign, so to_chars cannot run out of room.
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

std::optional<std::string_view> view(const model::OptString& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// The members before the tag array, up to and including its name.
void append_head(std::string& out, std::string_view id, std::optional<std::string_view> parent_id,
                 std::string_view title, std::optional<std::string_view> url,
                 std::optional<std::string_view> description) {
  out += "{\"id\":";
  append_string(out, id);
  out += ",\"parentId\":";
  append_opt(out, parent_id);
  out += ",\"title\":";
  append_string(out, title);
  out += ",\"url\":";
  append_opt(out, url);
  out += ",\"description\":";
  append_opt(out, description);
  out += ",\"tags\":";
}

// Holds views into a bookmark or a row, so a Tail must be written before what it points into
// changes or goes away.
struct Tail {
  std::optional<std::string_view> favicon, screenshot, chrome_id;
  std::optional<std::int64_t> add_date;
  bool is_folder = false, is_favorite = false;
  std::int32_t sort_order = 0;
  std::string_view created_at, updated_at;
};

// The members after the tag array, without the closing brace.
void append_tail(std::string& out, const Tail& t) {
  out += ",\"favicon\":";
  append_opt(out, t.favicon);
  out += ",\"screenshot\":";
  append_opt(out, t.screenshot);
  out += ",\"chromeId\":";
  append_opt(out, t.chrome_id);
  out += ",\"addDate\":";
  if (t.add_date) {
    append_int(out, *t.add_date);
  } else {
    out += "null";
  }
  out += t.is_folder ? ",\"isFolder\":true" : ",\"isFolder\":false";
  out += t.is_favorite ? ",\"isFavorite\":true" : ",\"isFavorite\":false";
  out += ",\"sortOrder\":";
  append_int(out, t.sort_order);
  out += ",\"createdAt\":";
  append_string(out, t.created_at);
  out += ",\"updatedAt\":";
  append_string(out, t.updated_at);
}

void append_tail(std::string& out, const model::Bookmark& b) {
  append_tail(out, Tail{view(b.favicon), view(b.screenshot), view(b.chrome_id), b.add_date, b.is_folder,
                        b.is_favorite, b.sort_order, b.created_at, b.updated_at});
}

// Every member but the closing brace, so a tree node can add its children.
void append_members(std::string& out, const model::Bookmark& b) {
  append_head(out, b.id, view(b.parent_id), b.title, view(b.url), view(b.description));
  append_json(out, b.tags);
  append_tail(out, b);
}

// The size of a record's text before escapes: long lists and trees are written into one buffer
// instead of being copied (and faulted in) again at every doubling.
std::size_t text_size(const model::Bookmark& b) {
  // Fixed allowances per record and per tag are added to the raw string lengths. Escapes are not
  // counted, so the text can still outgrow the reserve; that costs only a reallocation.
  constexpr std::size_t kMembers = 224, kTagMembers = 64;
  auto opt = [](const model::OptString& s) { return s ? s->size() : std::size_t{0}; };
  std::size_t n = kMembers + b.id.size() + opt(b.parent_id) + b.title.size() + opt(b.url) +
                  opt(b.description) + opt(b.favicon) + opt(b.screenshot) + opt(b.chrome_id) +
                  b.created_at.size() + b.updated_at.size();
  for (const auto& t : b.tags)
    n += kTagMembers + t.id.size() + t.name.size() + opt(t.color) + t.created_at.size();
  return n;
}

// A node counts its own members, the children member and every descendant, recursively.
std::size_t text_size(const model::BookmarkWithChildren& node) {
  constexpr std::size_t kChildrenMember = 16;
  std::size_t n = text_size(static_cast<const model::Bookmark&>(node)) + kChildrenMember;
  for (const auto& child : node.children) n += text_size(child);
  return n;
}

template <class T>
std::string list_text(const std::vector<T>& items) {
  // Starts at 2 for the brackets, then reserves the whole list at once through reserve_text.
  std::size_t size = 2;
  for (const auto& item : items) size += text_size(item);
  std::string out;
  reserve_text(out, size);
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    append_json(out, items[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace

void append_json(std::string& out, const model::Tag& tag) { append_tag(out, tag); }

void append_json(std::string& out, const std::vector<model::Tag>& tags) {
  out.push_back('[');
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i) out.push_back(',');
    append_tag(out, tags[i]);
  }
  out.push_back(']');
}

void append_json(std::string& out, const model::Bookmark& bookmark) {
  append_members(out, bookmark);
  out.push_back('}');
}

void append_json(std::string& out, const model::BookmarkWithChildren& node) {
  append_members(out, node);
  // Children are written recursively, each as a full node with its own children array, so a leaf
  // ends with "children":[].
  out += ",\"children\":[";
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    if (i) out.push_back(',');
    append_json(out, node.children[i]);
  }
  out += "]}";
}

std::string to_json_text(const model::Bookmark& bookmark) {
  std::string out;
  // A single record uses a plain reserve; only lists go through reserve_text.
  out.reserve(text_size(bookmark));
  append_json(out, bookmark);
  return out;
}

std::string to_json_text(const std::vector<model::Bookmark>& bookmarks) { return list_text(bookmarks); }

std::string to_json_text(const std::vector<model::BookmarkWithChildren>& nodes) { return list_text(nodes); }

namespace {

using namespace store::bookmark_columns;

// The members the mapper reads strictly, by type: every row whose columns have these types maps.
bool opt_text(const store::Row& row, int col) {
  auto t = row.column_type(col);
  return t == store::ColumnType::Text || t == store::ColumnType::Null;
}

// A failed read gives nullopt, the same as an absent value.
std::optional<std::string_view> opt_view(const store::Row& row, int col) {
  auto v = row.get<std::optional<std::string_view>>(col);
  return v ? *v : std::nullopt;
}

}  // namespace

Result<void> BookmarkRowWriter::write(std::string& out, const store::Row& row, const TagWriter& tags,
                                      bool* is_folder_out) {
  // Column positions are found from the first row and reused for every later row, so one writer
  // must only see rows of one result layout. When a required column is missing, every row goes to
  // the mapper.
  if (!columns_) columns_ = store::find_bookmark_columns(row);
  if (!columns_->missing) {
    const auto* c = columns_->at.data();
    using store::ColumnType;
    auto is_folder = row.get<std::int32_t>(c[kIsFolder]);
    auto sort_order = row.get<std::int32_t>(c[kSortOrder]);
    const auto add_date_type = row.column_type(c[kAddDate]);
    // The direct path runs only when every required column has the type it is read as, both
    // integers read, and addDate is integer or NULL. A title stored as a number, for example,
    // sends the row to the mapper.
    if (is_folder && sort_order && row.column_type(c[kId]) == ColumnType::Text &&
        row.column_type(c[kTitle]) == ColumnType::Text &&
        row.column_type(c[kCreatedAt]) == ColumnType::Text &&
        row.column_type(c[kUpdatedAt]) == ColumnType::Text && opt_text(row, c[kParentId]) &&
        opt_text(row, c[kUrl]) && opt_text(row, c[kDescription]) && opt_text(row, c[kFavicon]) &&
        opt_text(row, c[kChromeId]) &&
        (add_date_type == ColumnType::Integer || add_date_type == ColumnType::Null)) {
      // These dereferences rely on the type checks just above.
      const std::string_view id = *row.get<std::string_view>(c[kId]);
      append_head(out, id, opt_view(row, c[kParentId]), *row.get<std::string_view>(c[kTitle]),
                  opt_view(row, c[kUrl]), opt_view(row, c[kDescription]));
      // The TagWriter appends the tag array for this id right after "tags":.
      tags(out, id);
      Tail t;
      t.favicon = opt_view(row, c[kFavicon]);
      // The two lenient members: unreadable means false and absent.
      if (c[kScreenshot] >= 0) t.screenshot = opt_view(row, c[kScreenshot]);
      t.chrome_id = opt_view(row, c[kChromeId]);
      if (add_date_type == ColumnType::Integer) t.add_date = *row.get<std::int64_t>(c[kAddDate]);
      // Only 1 means a folder; 0 or any other value writes false.
      t.is_folder = *is_folder == 1;
      if (c[kIsFavorite] >= 0) {
        auto fav = row.get<std::int32_t>(c[kIsFavorite]);
        t.is_favorite = fav && *fav == 1;
      }
      t.sort_order = *sort_order;
      t.created_at = *row.get<std::string_view>(c[kCreatedAt]);
      t.updated_at = *row.get<std::string_view>(c[kUpdatedAt]);
      append_tail(out, t);
      out.push_back('}');
      // Passed back to callers that ask whether the row was a folder, since the row itself is not
      // kept.
      if (is_folder_out) *is_folder_out = t.is_folder;
      return {};
    }
  }
  // Whatever the direct path does not take, the mapper decides: its error, or its record.
  auto b = mapper_(row);
  if (!b) return fail(b.error());
  append_head(out, b->id, view(b->parent_id), b->title, view(b->url), view(b->description));
  tags(out, b->id);
  append_tail(out, *b);
  out.push_back('}');
  if (is_folder_out) *is_folder_out = b->is_folder;
  return {};
}

void reserve_text(std::string& out, std::size_t capacity) {
  // Does nothing when the string already has room. Otherwise a new buffer is reserved and advised
  // before the old content is copied in and swapped.
  if (capacity <= out.capacity()) return;
  std::string grown;
  grown.reserve(capacity);
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kLargePage = 2u << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(grown.data());
  // For example, a buffer at 3 MiB + 256 bytes with 5 MiB capacity rounds first up to 4 MiB and
  // last down to 8 MiB, so the advice covers the two whole 2 MiB pages between them. A buffer
  // smaller than 2 MiB usually gets none, because last is then not above first.
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (begin + grown.capacity()) & ~(kLargePage - 1);
  // Only whole large pages inside the buffer; the advice is a hint, so its failure changes nothing.
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
  grown.append(out);
  out.swap(grown);
}

// status lets the caller choose the success code; errors take whatever status error_answer gives.
http::Response answer_bookmark(const Result<model::Bookmark>& result, int status) {
  if (!result) return error_answer(result.error());
  return http::json_response(status, to_json_text(*result));
}

http::Response answer_bookmarks(const Result<std::vector<model::Bookmark>>& result) {
  if (!result) return error_answer(result.error());
  return http::json_response(200, to_json_text(*result));
}

// For JSON text already built; it is sent as it is, without being parsed again.
http::Response answer_json_text(Result<std::string> result) {
  if (!result) return error_answer(result.error());
  return http::json_response(200, std::move(*result));
}

http::Response answer_tree(const Result<std::vector<model::BookmarkWithChildren>>& result) {
  if (!result) return error_answer(result.error());
  return http::json_response(200, to_json_text(*result));
}

}  // namespace quorvelline::api
