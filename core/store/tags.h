#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/model/error.h"
#include "core/model/records.h"
#include "core/store/sql.h"

namespace quorvelline::store {

// Tags belong to one space. Names are trimmed (Unicode White_Space) before every lookup and write,
// compared with SQLite's NOCASE (ASCII letters only) and keep the case they were first stored with.

using TagsByBookmark = std::unordered_map<std::string, std::vector<model::Tag>>;

// Every tag of the space with the number of bookmarks carrying it; count descending, then name.
Result<std::vector<model::TagInfo>> get_all_tags(Connection& db, std::string_view space_id);

// The tags linked to one bookmark, by name.
Result<std::vector<model::Tag>> get_tags_for_bookmark(Connection& db, std::string_view bookmark_id);

// The tags of a whole list of bookmarks. Every requested id is a key, also when it has no tags;
// each list is ordered by name. Lists longer than the bound-parameter limit are read in chunks.
Result<TagsByBookmark> get_tags_for_bookmarks(Connection& db, const std::vector<std::string>& bookmark_ids);

// Renames the space's tag called old_name; answers the number of tag rows changed (0 or 1).
Result<std::int32_t> rename_tag(Connection& db, std::string_view old_name, std::string_view new_name,
                                std::string_view space_id);

// Changes name and colour of one tag of the space; an empty colour clears it. Answers the stored tag.
Result<model::Tag> update_tag(Connection& db, std::string_view tag_id, model::UpdateTagRequest request,
                              std::string_view space_id);

// Deletes the space's tag of that name; answers how many bookmarks carried it.
Result<std::int32_t> delete_tag(Connection& db, std::string_view name, std::string_view space_id);

// Deletes the space's tags that no bookmark carries; answers how many went.
Result<std::int32_t> cleanup_orphan_tags(Connection& db, std::string_view space_id);

// Makes the bookmark's tags exactly the named tags of the space, creating missing ones, in one
// transaction of its own: the caller must not have one open on the connection.
Result<void> sync_bookmark_tags(Connection& db, std::string_view bookmark_id,
                                const std::vector<std::string>& names, std::string_view space_id);

// The id of the space's tag of that name, created when missing. Only sync_bookmark_tags calls it,
// inside its transaction.
Result<std::string> get_or_create_tag(Connection& db, std::string_view name, std::string_view space_id);

}  // namespace quorvelline::store
