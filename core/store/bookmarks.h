#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/model/error.h"
#include "core/model/records.h"
#include "core/store/sql.h"

namespace quorvelline::store {

// Maps a row holding the columns of `bookmarks` (SELECT *, b.*, ...) by column name. `tags` stays
// empty. is_favorite and screenshot are read leniently (false / absent when unreadable); any other
// missing or mistyped column fails with the statement layer's error.
Result<model::Bookmark> row_to_bookmark(const Row& row);
Result<model::Bookmark> row_to_bookmark_base(const Row& row);

// Maps many rows of one statement, finding the columns once: for the big lists.
// The columns a bookmark is read from, in the order the mappers look them up.
namespace bookmark_columns {
enum : int {
  kId,
  kParentId,
  kTitle,
  kUrl,
  kDescription,
  kFavicon,
  kScreenshot,
  kChromeId,
  kAddDate,
  kIsFolder,
  kIsFavorite,
  kSortOrder,
  kCreatedAt,
  kUpdatedAt,
  kCount
};
inline constexpr std::string_view kNames[kCount] = {
    "id",        "parent_id", "title",     "url",         "description", "favicon",    "screenshot",
    "chrome_id", "add_date",  "is_folder", "is_favorite", "sort_order",  "created_at", "updated_at"};
}  // namespace bookmark_columns

// Where each bookmark column sits in a statement's rows (-1 for a missing screenshot or is_favorite,
// which older files may lack), and the lookup error of the first other column that is missing.
struct BookmarkColumns {
  std::vector<int> at;
  std::optional<AppError> missing;
};
BookmarkColumns find_bookmark_columns(const Row& row);

class BookmarkRowMapper {
 public:
  Result<model::Bookmark> operator()(const Row& row);

 private:
  std::optional<BookmarkColumns> columns_;
};

// Replaces each bookmark's tags with its own, read in one batch (chunked beyond the parameter limit).
Result<void> attach_tags(Connection& db, std::vector<model::Bookmark>& bookmarks);

// The statement's rows in order, mapped by the shared mapper, with their tags attached in one batch.
Result<std::vector<model::Bookmark>> list_with_tags(Connection& db, std::string_view sql,
                                                    const Params& params);

// The row as stored now, in any space, with its tags. A missing row is a failure of the read
// ("Query returned no rows"), not NOT_FOUND: callers use it right after writing the row.
Result<model::Bookmark> read_back_with_tags(Connection& db, std::string_view id);

Result<bool> bookmark_exists(Connection& db, std::string_view id);

inline constexpr std::string_view kParentOfAnotherSpace = "Parent folder belongs to another space";
inline constexpr std::string_view kTargetOfAnotherSpace = "Target folder belongs to another space";

// NOT_FOUND "Bookmark not found" for a missing row and for any failure.
Result<bool> is_folder(Connection& db, std::string_view id);

// A row is listed only under a folder of its own space: below a folder of another space it would
// show in no tree or list of either. VALIDATION_ERROR `refusal` when parent_id names a row whose space
// is not space_id; a parent that does not exist passes (its callers check that their own way).
Result<void> check_parent_space(Connection& db, std::string_view parent_id, std::string_view space_id,
                                std::string_view refusal = kParentOfAnotherSpace);

// One past the highest sort_order among the siblings (top level when parent_id is absent); 0 when none.
Result<std::int32_t> get_next_sort_order(Connection& db, std::string_view space_id,
                                         std::optional<std::string_view> parent_id);

// Inserts a bookmark or folder at the end of its siblings (unless the request gives a position),
// then links its tags in a transaction of its own: the caller must not have one open. A failing tag
// step is returned, but the inserted row stays.
Result<model::Bookmark> create_bookmark(Connection& db, model::CreateBookmarkRequest request,
                                        std::string_view space_id);

// Flips the favourite mark of any row, folders included; answers the stored bookmark with tags.
Result<model::Bookmark> toggle_favorite(Connection& db, std::string_view id);

// Favourite non-folders of the space, most recently updated first.
Result<std::vector<model::Bookmark>> get_favorites(Connection& db, std::string_view space_id);

// The 100 newest non-folders of the space.
Result<std::vector<model::Bookmark>> get_recently_added(Connection& db, std::string_view space_id);

// Rows of the space carrying the tag (name matched as tags are), most recently updated first.
Result<std::vector<model::Bookmark>> get_bookmarks_by_tag(Connection& db, std::string_view tag_name,
                                                          std::string_view space_id);

}  // namespace quorvelline::store
