#include "app/transfer/bookmark_export.h"

#include <charconv>
#include <chrono>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/transfer/tree_counts.h"
#include "core/store/bookmark_queries.h"
#include "core/store/db_state.h"
#include "core/store/sql.h"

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

void append_escaped(std::string& out, std::string_view text) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      case '\'':
        entity = "&#39;";
        break;
      default:
        continue;
    }
    out.append(text, plain, i - plain);
    out += entity;
    plain = i + 1;
  }
  out.append(text, plain);
}

void append_number(std::string& out, std::int64_t n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// The rows of a level in the order build_tree lists them: the same statements' conditions and
// order, with only the columns the file shows.
constexpr std::string_view kTopLevelRows =
    "SELECT id, title, url, add_date, is_folder, created_at FROM bookmarks WHERE parent_id IS NULL AND "
    "+space_id = ?1 ORDER BY sort_order ASC";
constexpr std::string_view kChildRows =
    "SELECT id, title, url, add_date, is_folder, created_at FROM bookmarks WHERE parent_id = ?1 AND "
    "+space_id = ?2 ORDER BY sort_order ASC";
enum Column { kId, kTitle, kUrl, kAddDate, kIsFolder, kCreatedAt };

// generate_bookmark_items over the rows as they are stepped. Each depth has a statement of its own,
// still stepping while the levels below it are read, so nothing of a level is held but its current
// row and the text not yet handed on.
class HtmlStreamer {
 public:
  HtmlStreamer(store::Connection& db, std::string_view space_id, const TextSink& sink, std::size_t piece)
      : db_(db), space_id_(space_id), sink_(sink), piece_(piece) {
    out_.reserve(piece_ + 4096);
  }

  Result<TreeCounts> run() {
    out_ = kHeader;
    if (auto r = level(std::nullopt, 1); !r) return fail(r.error());
    out_ += "</DL><p>\n";
    if (auto r = hand_on(); !r) return fail(r.error());
    return counts_;
  }

 private:
  Result<void> level(std::optional<std::string_view> parent_id, std::size_t depth) {
    store::Statement* st = nullptr;
    if (!parent_id) {
      auto prepared = db_.prepare(kTopLevelRows);
      if (!prepared) return fail(prepared.error());
      top_ = std::move(*prepared);
      st = &top_;
      if (auto b = st->bind({space_id_}); !b) return b;
    } else {
      if (children_.size() < depth - 1) {
        auto prepared = db_.prepare(kChildRows);
        if (!prepared) return fail(prepared.error());
        children_.push_back(std::move(*prepared));
      }
      st = &children_[depth - 2];
      if (auto b = st->bind({*parent_id, space_id_}); !b) return b;
    }
    for (;;) {
      auto stepped = st->step();
      if (!stepped) return fail(stepped.error());
      if (!*stepped) return {};
      if (auto r = item(st->row(), depth); !r) return r;
      if (out_.size() >= piece_) {
        if (auto r = hand_on(); !r) return r;
      }
    }
  }

  Result<void> item(const store::Row& row, std::size_t depth) {
    auto title = row.get<std::string_view>(kTitle);
    if (!title) return fail(title.error());
    auto is_folder = row.get<std::int32_t>(kIsFolder);
    if (!is_folder) return fail(is_folder.error());
    auto add_date = row.get<std::optional<std::int64_t>>(kAddDate);
    if (!add_date) return fail(add_date.error());
    std::int64_t date = 0;
    if (*add_date) {
      date = **add_date;
    } else {
      auto created = row.get<std::string_view>(kCreatedAt);
      if (!created) return fail(created.error());
      date = rfc3339_to_unix_seconds(*created).value_or(0);
    }

    out_.append(depth * 4, ' ');
    if (*is_folder != 1) {
      auto url = row.get<std::optional<std::string_view>>(kUrl);
      if (!url) return fail(url.error());
      out_ += "<DT><A HREF=\"";
      append_escaped(out_, url->value_or(std::string_view()));
      out_ += "\" ADD_DATE=\"";
      append_number(out_, date);
      out_ += "\">";
      append_escaped(out_, *title);
      out_ += "</A>\n";
      ++counts_.links;
      return {};
    }

    auto id = row.get<std::string>(kId);
    if (!id) return fail(id.error());
    out_ += "<DT><H3 ADD_DATE=\"";
    append_number(out_, date);
    out_ += "\">";
    append_escaped(out_, *title);
    out_ += "</H3>\n";
    out_.append(depth * 4, ' ');
    out_ += "<DL><p>\n";
    ++counts_.folders;
    // Read from the top level down, each row under its one parent: no folder can come round again.
    if (auto below = level(*id, depth + 1); !below) return below;
    out_.append(depth * 4, ' ');
    out_ += "</DL><p>\n";
    return {};
  }

  Result<void> hand_on() {
    if (out_.empty()) return {};
    auto r = sink_(out_);
    out_.clear();
    return r;
  }

  store::Connection& db_;
  std::string_view space_id_;
  const TextSink& sink_;
  std::size_t piece_;
  store::Statement top_;
  // [d - 2] reads the levels at depth d; a deque, so the outer levels' statements stay in place.
  std::deque<store::Statement> children_;
  TreeCounts counts_;
  std::string out_;
};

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
  append_escaped(out, text);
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

Result<TreeCounts> write_bookmark_html(store::DbState& db, std::string_view space_id, const TextSink& sink,
                                       std::size_t piece_size) {
  return db.read([&](store::Connection& c) { return HtmlStreamer(c, space_id, sink, piece_size).run(); });
}

Result<TreeCounts> count_space_items(store::Connection& db, std::string_view space_id) {
  // The space's folders by parent (ordered as the folder index is, so that index serves it), then
  // those the top level reaches: each folder has one parent, so a loop is never entered.
  std::unordered_map<std::string, std::vector<std::string>> folders_in;
  std::vector<std::string> reached;
  auto read = db.for_each(
      "SELECT id, parent_id FROM bookmarks WHERE space_id = ?1 AND is_folder = 1 ORDER BY parent_id, "
      "sort_order",
      {space_id}, [&](const store::Row& row) -> Result<void> {
        auto id = row.get<std::string>(0);
        if (!id) return fail(id.error());
        auto parent = row.get<std::optional<std::string>>(1);
        if (!parent) return fail(parent.error());
        if (*parent)
          folders_in[std::move(**parent)].push_back(std::move(*id));
        else
          reached.push_back(std::move(*id));
        return {};
      });
  if (!read) return fail(read.error());
  std::unordered_set<std::string> in_tree;
  while (!reached.empty()) {
    std::string id = std::move(reached.back());
    reached.pop_back();
    if (auto it = folders_in.find(id); it != folders_in.end()) {
      for (auto& child : it->second) reached.push_back(std::move(child));
      folders_in.erase(it);
    }
    in_tree.insert(std::move(id));
  }

  auto links = store::count_bookmarks_by_parent(db, space_id);
  if (!links) return fail(links.error());
  std::int64_t link_count = links->root;
  for (const auto& [parent, n] : links->by_parent) {
    if (in_tree.contains(parent)) link_count += n;
  }
  return TreeCounts{static_cast<std::int32_t>(link_count), static_cast<std::int32_t>(in_tree.size())};
}

}  // namespace quorvelline::transfer
