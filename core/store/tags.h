#pragma once

#include <cstdint>
#include <span>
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

// Every link of the file, with every tag read once: where long lists take their tags from. Beyond
// kSeekLimit ids one ordered pass over the link index costs less than a seek per id: on a file larger
// than the page cache the seeks land all over it, and every page read has to be decrypted again.
inline constexpr std::size_t kSeekLimit = 5000;

// How many ids a list may have and still seek their links one by one: kSeekLimit, or more on a file
// with many links, so a folder of ten thousand bookmarks in a library of a million does not read a
// million links. A seek costs a few link reads, so the one pass pays once the list holds about a
// quarter of the links. A list longer than this reads the link index.
std::size_t link_seek_limit(Connection& db);
// Whether a list of `ids` ids takes its tags from the link index (more than link_seek_limit). Lists of
// up to kSeekLimit, as every tree level and page is, are answered without a query.
bool reads_link_index(Connection& db, std::size_t ids);

class LinkIndex {
 public:
  // Positions in tags() of the bookmark's tags, ordered as get_tags_for_bookmarks orders them; empty
  // when it has none. Fails as the batch statement would for a link whose tag id cannot be read or
  // whose tag's row does not map; rows that no listed id needs fail nothing.
  Result<std::span<const std::uint32_t>> tags_of(std::string_view bookmark_id) const;
  const std::vector<model::Tag>& tags() const { return tags_; }

 private:
  friend Result<LinkIndex> read_link_index(Connection& db);
  static constexpr std::uint32_t kReadable = UINT32_MAX;
  struct Entry {
    std::size_t id_at = 0;  // into ids_
    std::uint32_t id_size = 0;
    std::uint32_t first = 0;  // into links_
    std::uint32_t count = 0;
    std::uint32_t unreadable = kReadable;  // into unreadable_
    std::uint32_t hash = 0;                // high half of the id's hash, once in the table
    bool used = false;                     // in the table: the slot holds an entry
  };
  // The entries are then moved into an open-addressing table by id: a lookup reads one slot and
  // the id's bytes, where a node map reads a bucket, a node, the entry and the id, each a cache
  // miss on 100,000 ids.
  std::string_view id_of(const Entry& e) const { return {ids_.data() + e.id_at, e.id_size}; }
  void index_ids();

  std::vector<model::Tag> tags_;
  std::vector<char> ids_;  // every linked bookmark id, back to back
  std::vector<std::uint32_t> links_;
  std::vector<Entry> entries_;  // in id order while reading; then the table, a power of two at most half full
  std::vector<AppError> unreadable_;
};

Result<LinkIndex> read_link_index(Connection& db);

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
