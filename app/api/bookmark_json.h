#pragma once

// The JSON text of bookmark answers, written straight into one string. Large lists and trees are the
// bulk of what the API sends, and building a DOM for them first costs more than the queries. The text
// is byte for byte what model::to_json and json::dump_compact give.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/http/message.h"
#include "core/model/error.h"
#include "core/model/records.h"
#include "core/store/bookmarks.h"
#include "core/store/sql.h"

namespace quorvelline::api {

void append_json(std::string& out, const model::Bookmark& bookmark);
// A tag array, "[...]".
void append_json(std::string& out, const std::vector<model::Tag>& tags);
void append_json(std::string& out, const model::Tag& tag);
void append_json(std::string& out, const model::BookmarkWithChildren& node);

std::string to_json_text(const model::Bookmark& bookmark);
std::string to_json_text(const std::vector<model::Bookmark>& bookmarks);
std::string to_json_text(const std::vector<model::BookmarkWithChildren>& nodes);

// Grows `out` to at least `capacity` bytes. A long text moves into fresh memory the kernel is asked
// to back with large pages before anything is written to it: faulting in a body of tens of megabytes
// 4 KiB at a time costs more than writing it.
void reserve_text(std::string& out, std::size_t capacity);

// Writes bookmark rows (the columns of `bookmarks`, any order) straight from a statement, without
// building records: the text is what append_json gives for the row mapped by row_to_bookmark with its
// tags. The tags come from a callback that appends the array for the row's id. A row that does not
// map fails with the mapper's error.
class BookmarkRowWriter {
 public:
  using TagWriter = std::function<void(std::string& out, std::string_view bookmark_id)>;
  // `is_folder`, when given, learns whether the row written is a folder.
  Result<void> write(std::string& out, const store::Row& row, const TagWriter& tags,
                     bool* is_folder = nullptr);

 private:
  std::optional<store::BookmarkColumns> columns_;
  store::BookmarkRowMapper mapper_;  // for the rows the direct path does not take
};

// The value's JSON with the given status, or the error with the status for its code.
http::Response answer_bookmark(const Result<model::Bookmark>& result, int status = 200);
http::Response answer_bookmarks(const Result<std::vector<model::Bookmark>>& result);
http::Response answer_json_text(Result<std::string> result);
http::Response answer_tree(const Result<std::vector<model::BookmarkWithChildren>>& result);

}  // namespace quorvelline::api
