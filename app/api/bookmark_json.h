#pragma once

// The JSON text of bookmark answers, written straight into one string. Large lists and trees are the
// bulk of what the API sends, and building a DOM for them first costs more than the queries. The text
// is byte for byte what model::to_json and json::dump_compact give.

#include <string>
#include <vector>

#include "app/http/message.h"
#include "core/model/error.h"
#include "core/model/records.h"

namespace quorvelline::api {

void append_json(std::string& out, const model::Bookmark& bookmark);
void append_json(std::string& out, const model::BookmarkWithChildren& node);

std::string to_json_text(const model::Bookmark& bookmark);
std::string to_json_text(const std::vector<model::Bookmark>& bookmarks);
std::string to_json_text(const std::vector<model::BookmarkWithChildren>& nodes);

// The value's JSON with the given status, or the error with the status for its code.
http::Response answer_bookmark(const Result<model::Bookmark>& result, int status = 200);
http::Response answer_bookmarks(const Result<std::vector<model::Bookmark>>& result);
http::Response answer_tree(const Result<std::vector<model::BookmarkWithChildren>>& result);

}  // namespace quorvelline::api
