#include "app/api/bookmark_reads.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "app/api/bookmark_json.h"
#include "app/api/frame.h"
#include "app/api/query_records.h"
#include "app/api/space_rule.h"
#include "core/store/bookmark_queries.h"
#include "core/store/bookmarks.h"
#include "core/store/tags.h"

namespace quorvelline::api {

using model::Bookmark;
using store::Connection;
using store::Statement;

namespace {

// Room kept free before each row, so the text grows in steps of its own making (see reserve_text).
constexpr std::size_t kRowRoom = 64 * 1024;

void make_room(std::string& out) {
  if (out.capacity() - out.size() < kRowRoom) reserve_text(out, 2 * out.capacity() + kRowRoom);
}

}  // namespace

// Tags come from one batch as for the records: up to link_seek_limit rows the batch statement over
// their ids (the rows wait as text with a gap for their tags), beyond it the link index, after which
// every further row is written whole at once. Of several failures, the one the record path meets first is
// answered: a row that does not map before any tag failure.
Result<std::string> list_json(Connection& db, std::string_view sql, const store::Params& params) {
  auto st = db.prepare(sql);
  if (!st) return fail(st.error());

  std::string out = "[";
  BookmarkRowWriter writer;
  // Rows waiting for their tags: where the tags go, and for which id.
  struct Gap {
    std::size_t at;
    std::string id;
  };
  std::vector<Gap> gaps;
  std::optional<store::LinkIndex> index;
  std::vector<std::string> tag_texts;
  std::optional<AppError> tag_error;  // answered once every row is known to map
  std::size_t rows = 0;
  std::size_t seek_limit = store::kSeekLimit;  // rows beyond it take their tags from the link index

  const BookmarkRowWriter::TagWriter wait_for_tags = [&](std::string& text, std::string_view id) {
    gaps.push_back({text.size(), std::string(id)});
  };
  const BookmarkRowWriter::TagWriter write_tags = [&](std::string& text, std::string_view id) {
    auto found = index->tags_of(id);
    if (!found) {
      if (!tag_error) tag_error = std::move(found.error());
      return;
    }
    text.push_back('[');
    for (std::size_t i = 0; i < found->size(); ++i) {
      if (i) text.push_back(',');
      text += tag_texts[(*found)[i]];
    }
    text.push_back(']');
  };
  // Puts the waiting rows' tags into their gaps.
  auto fill_gaps = [&](const BookmarkRowWriter::TagWriter& tags) {
    std::string filled;
    reserve_text(filled, 2 * out.size() + kRowRoom);
    std::size_t from = 0;
    for (const auto& gap : gaps) {
      filled.append(out, from, gap.at - from);
      tags(filled, gap.id);
      from = gap.at;
    }
    filled.append(out, from, std::string::npos);
    out = std::move(filled);
    gaps.clear();
  };

  auto walked = st->for_each(params, [&](const store::Row& row) -> Result<void> {
    if (rows == store::kSeekLimit && !index && !tag_error) seek_limit = store::link_seek_limit(db);
    if (rows == seek_limit && !index && !tag_error) {
      auto read = store::read_link_index(db);
      if (read) {
        index = std::move(*read);
        tag_texts.reserve(index->tags().size());
        for (const auto& tag : index->tags()) {
          tag_texts.emplace_back();
          append_json(tag_texts.back(), tag);
        }
        fill_gaps(write_tags);
      } else {
        tag_error = std::move(read.error());
      }
    }
    if (tag_error) {
      // Only whether the remaining rows map still matters.
      std::string scratch;
      return writer.write(scratch, row, [](std::string&, std::string_view) {});
    }
    make_room(out);
    if (rows++) out.push_back(',');
    return writer.write(out, row, index ? write_tags : wait_for_tags);
  });
  if (!walked) return fail(walked.error());
  if (tag_error) return fail(*tag_error);

  if (!gaps.empty()) {
    std::vector<std::string> ids;
    ids.reserve(gaps.size());
    for (const auto& gap : gaps) ids.push_back(gap.id);
    auto tags = store::get_tags_for_bookmarks(db, ids);
    if (!tags) return fail(tags.error());
    static const std::vector<model::Tag> kNone;
    fill_gaps([&](std::string& text, std::string_view id) {
      auto it = tags->find(std::string(id));
      append_json(text, it == tags->end() ? kNone : it->second);
    });
  }
  out.push_back(']');
  return out;
}

namespace {

// The tree of store::build_tree written straight from its statements, without a record per row:
// each level's rows are written once into a buffer of the level with a gap for their tags, then
// copied into the answer around their tags and children. Only the levels on the way down are held.
// The statements, their order, the tags (one batch per level until link_seek_limit rows have been
// seen, then the link index) and the first failure met are build_tree's.
class TreeWriter {
 public:
  TreeWriter(Connection& db, std::string_view space) : db_(db), space_(space) {}

  Result<std::string> write(std::optional<std::string_view> root) {
    if (root) on_path_.emplace(*root);
    out_.push_back('[');
    if (auto r = level(root); !r) return fail(r.error());
    out_.push_back(']');
    return std::move(out_);
  }

 private:
  struct Item {
    std::size_t begin = 0, gap = 0, end = 0;   // into Level::text; end is where the closing brace is
    std::size_t tags_begin = 0, tags_end = 0;  // into Level::tags
    std::string id;
    bool folder = false;
  };
  struct Level {
    std::string text;  // the rows without their tags, back to back
    std::string tags;  // their tag arrays
    std::vector<Item> items;
  };

  Result<void> level(std::optional<std::string_view> parent) {
    auto query = store::bookmarks_by_parent_query(parent, space_);
    Statement top;
    Statement* st = &top;
    if (parent) {
      // Every level below the top reuses one prepared statement.
      if (!children_) {
        auto prepared = db_.prepare(query.sql);
        if (!prepared) return fail(prepared.error());
        children_ = std::move(*prepared);
      }
      st = &*children_;
    } else {
      auto prepared = db_.prepare(query.sql);
      if (!prepared) return fail(prepared.error());
      top = std::move(*prepared);
    }

    Level lv;
    auto walked = st->for_each(query.params, [&](const store::Row& row) -> Result<void> {
      Item item;
      item.begin = lv.text.size();
      auto written = writer_.write(
          lv.text, row,
          [&](std::string& text, std::string_view id) {
            item.gap = text.size();
            item.id = id;
          },
          &item.folder);
      if (!written) return written;
      item.end = lv.text.size() - 1;
      lv.items.push_back(std::move(item));
      return {};
    });
    if (!walked) return fail(walked.error());
    if (lv.items.empty()) return {};
    if (auto tagged = tags(lv); !tagged) return tagged;

    for (std::size_t i = 0; i < lv.items.size(); ++i) {
      const Item& item = lv.items[i];
      make_room(out_);
      if (i) out_.push_back(',');
      out_.append(lv.text, item.begin, item.gap - item.begin);
      out_.append(lv.tags, item.tags_begin, item.tags_end - item.tags_begin);
      out_.append(lv.text, item.gap, item.end - item.gap);
      out_ += ",\"children\":[";
      if (item.folder && on_path_.insert(item.id).second) {
        auto children = level(item.id);
        on_path_.erase(item.id);
        if (!children) return children;
      }
      out_ += "]}";
    }
    return {};
  }

  // Writes each item's tag array into the level's tag text.
  Result<void> tags(Level& lv) {
    seen_ += lv.items.size();
    if (!index_ && seen_ > store::kSeekLimit && !seek_limit_) seek_limit_ = store::link_seek_limit(db_);
    if (!index_ && seek_limit_ && seen_ > *seek_limit_) {
      auto read = store::read_link_index(db_);
      if (!read) return fail(read.error());
      index_ = std::move(*read);
      tag_texts_.reserve(index_->tags().size());
      for (const auto& tag : index_->tags()) {
        tag_texts_.emplace_back();
        append_json(tag_texts_.back(), tag);
      }
    }
    if (index_) {
      for (auto& item : lv.items) {
        auto found = index_->tags_of(item.id);
        if (!found) return fail(found.error());
        item.tags_begin = lv.tags.size();
        lv.tags.push_back('[');
        for (std::size_t i = 0; i < found->size(); ++i) {
          if (i) lv.tags.push_back(',');
          lv.tags += tag_texts_[(*found)[i]];
        }
        lv.tags.push_back(']');
        item.tags_end = lv.tags.size();
      }
      return {};
    }
    std::vector<std::string> ids;
    ids.reserve(lv.items.size());
    for (const auto& item : lv.items) ids.push_back(item.id);
    auto found = store::get_tags_for_bookmarks(db_, ids);
    if (!found) return fail(found.error());
    static const std::vector<model::Tag> kNone;
    for (auto& item : lv.items) {
      auto it = found->find(item.id);
      item.tags_begin = lv.tags.size();
      append_json(lv.tags, it == found->end() ? kNone : it->second);
      item.tags_end = lv.tags.size();
    }
    return {};
  }

  Connection& db_;
  std::string_view space_;
  std::optional<Statement> children_;
  BookmarkRowWriter writer_;
  std::unordered_set<std::string> on_path_;
  std::size_t seen_ = 0;
  std::optional<std::size_t> seek_limit_;
  std::optional<store::LinkIndex> index_;
  std::vector<std::string> tag_texts_;
  std::string out_;
};

}  // namespace

Result<std::string> tree_json(Connection& db, std::optional<std::string_view> root, std::string_view space) {
  return TreeWriter(db, space).write(root);
}

http::Response get_all_bookmarks(const http::RouteInput& in) {
  auto q = read_query<GetAllParams>(in.query);
  if (!q) return std::move(q.error());
  const bool folders = q->include_folders.value_or(true);
  return answer_json_text(read_space(in.state, q->space_id, [&](Connection& db, const std::string& space) {
    auto list = store::all_bookmarks_query(space, folders);
    return list_json(db, list.sql, list.params);
  }));
}

http::Response get_bookmark(const http::RouteInput& in) {
  return answer_bookmark(read_db(in.state, [&](Connection& db) { return store::get_bookmark(db, in.id); }));
}

http::Response get_bookmark_tree(const http::RouteInput& in) {
  auto q = read_query<TreeParams>(in.query);
  if (!q) return std::move(q.error());
  if (q->folders_only.value_or(false)) {
    return answer_tree(read_space(in.state, q->space_id, [&](Connection& db, const std::string& space) {
      return store::build_folder_tree(db, q->root_id, space);
    }));
  }
  return answer_json_text(read_space(in.state, q->space_id, [&](Connection& db, const std::string& space) {
    return tree_json(db, q->root_id, space);
  }));
}

http::Response search_bookmarks(const http::RouteInput& in) {
  auto q = read_query<SearchApiParams>(in.query);
  if (!q) return std::move(q.error());
  const model::SearchParams params{q->query, q->include_folders, std::nullopt, q->limit, q->offset};
  if (auto ok = store::check_search_query(params.query); !ok) return error_answer(ok.error());
  return answer_json_text(read_space(in.state, q->space_id, [&](Connection& db, const std::string& space) {
    auto list = store::search_bookmarks_query(space, params);
    return list_json(db, list.sql, list.params);
  }));
}

http::Response get_favorites(const http::RouteInput& in) {
  auto q = read_query<SpaceIdQuery>(in.query);
  if (!q) return std::move(q.error());
  return answer_bookmarks(read_space(in.state, q->space_id, [](Connection& db, const std::string& space) {
    return store::get_favorites(db, space);
  }));
}

http::Response get_recently_added(const http::RouteInput& in) {
  auto q = read_query<SpaceIdQuery>(in.query);
  if (!q) return std::move(q.error());
  return answer_bookmarks(read_space(in.state, q->space_id, [](Connection& db, const std::string& space) {
    return store::get_recently_added(db, space);
  }));
}

namespace {

http::Response answer_found(const Result<std::optional<Bookmark>>& result) {
  if (!result) return error_answer(result.error());
  if (!*result) return http::json_response(200, "null");
  return http::json_response(200, to_json_text(**result));
}

}  // namespace

http::Response find_bookmark_by_url(const http::RouteInput& in) {
  auto q = read_query<UrlQuery>(in.query);
  if (!q) return std::move(q.error());
  return answer_found(read_space(in.state, q->space_id, [&](Connection& db, const std::string& space) {
    return store::find_bookmark_by_url(db, q->url, space);
  }));
}

http::Response find_bookmark_by_chrome_id(const http::RouteInput& in) {
  auto q = read_query<ChromeIdQuery>(in.query);
  if (!q) return std::move(q.error());
  return answer_found(
      read_db(in.state, [&](Connection& db) { return store::find_bookmark_by_chrome_id(db, q->chrome_id); }));
}

http::Response get_folder_children(const http::RouteInput& in) {
  auto q = read_query<SpaceIdQuery>(in.query);
  if (!q) return std::move(q.error());
  return answer_json_text(read_space(in.state, q->space_id, [&](Connection& db, const std::string& space) {
    auto list = store::bookmarks_by_parent_query(in.id, space);
    return list_json(db, list.sql, list.params);
  }));
}

http::Response get_root_children(const http::RouteInput& in) {
  auto q = read_query<SpaceIdQuery>(in.query);
  if (!q) return std::move(q.error());
  return answer_json_text(read_space(in.state, q->space_id, [](Connection& db, const std::string& space) {
    auto list = store::bookmarks_by_parent_query(std::nullopt, space);
    return list_json(db, list.sql, list.params);
  }));
}

}  // namespace quorvelline::api
