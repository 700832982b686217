/*
 * Defines, for each API request body, the member table that RecordTraits declares. The json record
 * reader uses these tables to map camelCase JSON member names onto the structs' fields.
 */
#include "app/api/body_records.h"

#include "core/model/json_forms.h"

namespace quorvelline::json {

using namespace api;

// Each table is a function-local static, built once on first use with thread-safe initialisation.
// #R supplies the record's name to the table.
#define QV_TABLE(R, ...)                              \
  const RecordTable<R>& RecordTraits<R>::table() {    \
    static const RecordTable<R> t{#R, {__VA_ARGS__}}; \
    return t;                                         \
  }

// flatten reads the shared request's members from the same object as spaceId, so the body is one
// flat object with spaceId beside the request's own members.
QV_TABLE(CreateBookmarkApiRequest, member("spaceId", &CreateBookmarkApiRequest::space_id),
         flatten(&CreateBookmarkApiRequest::request))
QV_TABLE(UpdateBookmarkApiRequest, member("spaceId", &UpdateBookmarkApiRequest::space_id),
         flatten(&UpdateBookmarkApiRequest::request))
QV_TABLE(MoveBookmarkApiRequest, member("spaceId", &MoveBookmarkApiRequest::space_id),
         flatten(&MoveBookmarkApiRequest::request))
QV_TABLE(UpdateTagApiRequest, member("spaceId", &UpdateTagApiRequest::space_id),
         flatten(&UpdateTagApiRequest::request))
QV_TABLE(BatchDeleteRequest, member("ids", &BatchDeleteRequest::ids))
QV_TABLE(GetBookmarkPathsRequest, member("bookmarkIds", &GetBookmarkPathsRequest::bookmark_ids))
QV_TABLE(RenameTagRequest, member("oldName", &RenameTagRequest::old_name),
         member("newName", &RenameTagRequest::new_name), member("spaceId", &RenameTagRequest::space_id))
QV_TABLE(DeleteTagRequest, member("name", &DeleteTagRequest::name),
         member("spaceId", &DeleteTagRequest::space_id))
QV_TABLE(CleanupOrphanTagsRequest, member("spaceId", &CleanupOrphanTagsRequest::space_id))
QV_TABLE(ReorderSpacesRequest, member("spaceIds", &ReorderSpacesRequest::space_ids))
QV_TABLE(GenerateTitleRequest, member("url", &GenerateTitleRequest::url),
         member("currentTitle", &GenerateTitleRequest::current_title))
QV_TABLE(SuggestTagsRequest, member("title", &SuggestTagsRequest::title),
         member("url", &SuggestTagsRequest::url), member("description", &SuggestTagsRequest::description),
         member("spaceId", &SuggestTagsRequest::space_id), member("locale", &SuggestTagsRequest::locale))

#undef QV_TABLE

}  // namespace quorvelline::json
