#pragma once

// Read-only bookmark lookups shared by the desktop commands and the HTTP API. Every list comes back in
// its statement's order with each row's tags (by name) attached in one batch.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/error.h"
#include "core/model/records.h"
#include "core/store/sql.h"

namespace quorvelline::store {

// The row by id, in any space, without its tags. Whatever keeps it from being read (no row, a failing
// statement, an unreadable column) is NOT_FOUND "Bookmark not found".
Result<model::Bookmark> lookup_bookmark(Connection& db, std::string_view id);

// lookup_bookmark with the row's tags.
Result<model::Bookmark> get_bookmark(Connection& db, std::string_view id);

// The rows directly under parent_id (the top level when absent) in the space, folders included, by
// sort order. An empty parent id is an id like any other.
Result<std::vector<model::Bookmark>> get_bookmarks_by_parent(Connection& db,
                                                             std::optional<std::string_view> parent_id,
                                                             std::string_view space_id);

// The rows of the space, newest first; folders only when include_folders.
Result<std::vector<model::Bookmark>> get_all_bookmarks(Connection& db, std::string_view space_id,
                                                       bool include_folders);

// The folders and bookmarks below parent_id (the top level when absent) in sort order, each folder with
// its subtree. One selection per folder reached and one tag batch per non-empty level; the first
// failure at any depth fails the whole tree. A folder met again on its own chain of parents is listed
// with no children, so parent links that loop still end the walk.
Result<std::vector<model::BookmarkWithChildren>> build_tree(Connection& db,
                                                            std::optional<std::string_view> parent_id,
                                                            std::string_view space_id);

// build_tree with every node that is not a folder left out: the same folder nodes, fields, tags and
// order, read from the space's folder rows alone (one statement over the folder index), so a library
// of a million bookmarks answers as fast as its folders allow.
Result<std::vector<model::BookmarkWithChildren>> build_folder_tree(Connection& db,
                                                                   std::optional<std::string_view> parent_id,
                                                                   std::string_view space_id);

// Rows of the space whose title, URL, description or any tag name contains the query (LIKE, so ASCII
// letters match in either case; the query's own %, _ and \ match themselves), each listed once,
// newest first. Folders only when include_folders is true; limit 50 and offset 0 when absent.
// parent_id is not used. A query longer than the store can search is refused by check_search_query.
Result<std::vector<model::Bookmark>> search_bookmarks(Connection& db, std::string_view space_id,
                                                      const model::SearchParams& params);

// A list's statement and parameters, for readers that take the rows straight from the statement (the
// HTTP API writes them as JSON without building records). The list functions above run these.
struct ListQuery {
  std::string_view sql;
  Params params;
};
ListQuery all_bookmarks_query(std::string_view space_id, bool include_folders);
ListQuery bookmarks_by_parent_query(std::optional<std::string_view> parent_id, std::string_view space_id);
// VALIDATION_ERROR when the query, escaped, is longer than the store's limit for a LIKE pattern. A cut
// query would list rows that do not contain what was asked for, so it is refused instead.
Result<void> check_search_query(std::string_view query);
ListQuery search_bookmarks_query(std::string_view space_id, const model::SearchParams& params);

// The space's counts by their JSON names (favorites, totalBookmarks, totalFolders, withDescription,
// withTags); the map keeps them in the sorted order the answers are written in.
using BookmarkStats = std::map<std::string, std::int32_t>;
Result<BookmarkStats> get_bookmark_stats(Connection& db, std::string_view space_id);

// How many bookmarks (non-folder rows) of the space lie directly under each parent: `root` for the
// top level, `by_parent` for every other parent id that has any, by id. Rows whose parent is not a
// folder of the space are counted under that parent all the same; a reader that sums over a tree
// reaches only the folders the tree holds.
struct ChildBookmarkCounts {
  std::int64_t root = 0;
  std::vector<std::pair<std::string, std::int64_t>> by_parent;
};
Result<ChildBookmarkCounts> count_bookmarks_by_parent(Connection& db, std::string_view space_id);

// The first row of the space with exactly this URL, with its tags; nullopt when there is none.
Result<std::optional<model::Bookmark>> find_bookmark_by_url(Connection& db, std::string_view url,
                                                            std::string_view space_id);

// The first row of any space with this browser bookmark id, with its tags; nullopt when there is none.
Result<std::optional<model::Bookmark>> find_bookmark_by_chrome_id(Connection& db, std::string_view chrome_id);

}  // namespace quorvelline::store
