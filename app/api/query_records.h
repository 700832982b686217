/*
 * Describes the query-string records that read routes accept and, for each record, a table that
 * ties a query key to the member it fills. read_query finds that table through QueryFields<T> and
 * hands it to http::read_query. It turns a failure into the ready 400 answer, so a handler can
 * return it unchanged without running. Keys are snake_case except for the search record, whose
 * members stay snake_case while the keys the client sends are camelCase.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "app/http/message.h"
#include "app/http/query.h"

namespace quorvelline::api {

using OptString = std::optional<std::string>;

// Query records. Keys are snake_case except those of the search route.
struct TagQuery {
  std::string tag;
  OptString space_id;
};
struct UrlQuery {
  std::string url;
  OptString space_id;
};
struct TreeParams {
  OptString root_id;
  OptString space_id;
  std::optional<bool> folders_only;  // true: every node that is not a folder is left out
};
struct StatsParams {
  OptString space_id;
};
struct GetAllParams {
  std::optional<bool> include_folders;
  OptString space_id;
};
struct SpaceIdQuery {
  OptString space_id;
};
struct ChromeIdQuery {
  std::string chrome_id;
};
// This is the only record whose keys differ from its member names: includeFolders and spaceId on
// the wire fill include_folders and space_id.
struct SearchApiParams {
  std::string query;
  std::optional<bool> include_folders;
  std::optional<std::int32_t> limit;
  std::optional<std::int32_t> offset;
  OptString space_id;
};

// This is declared but never defined, so read_query on a record with no specialization below fails
// to compile instead of reading nothing.
template <class T>
struct QueryFields;

template <>
struct QueryFields<TagQuery> {
  static constexpr std::array<http::QueryField<TagQuery>, 2> value{
      {{"tag", &TagQuery::tag}, {"space_id", &TagQuery::space_id}}};
};
template <>
struct QueryFields<UrlQuery> {
  static constexpr std::array<http::QueryField<UrlQuery>, 2> value{
      {{"url", &UrlQuery::url}, {"space_id", &UrlQuery::space_id}}};
};
template <>
struct QueryFields<TreeParams> {
  static constexpr std::array<http::QueryField<TreeParams>, 3> value{
      {{"root_id", &TreeParams::root_id},
       {"space_id", &TreeParams::space_id},
       {"folders_only", &TreeParams::folders_only}}};
};
template <>
struct QueryFields<StatsParams> {
  static constexpr std::array<http::QueryField<StatsParams>, 1> value{{{"space_id", &StatsParams::space_id}}};
};
template <>
struct QueryFields<GetAllParams> {
  static constexpr std::array<http::QueryField<GetAllParams>, 2> value{
      {{"include_folders", &GetAllParams::include_folders}, {"space_id", &GetAllParams::space_id}}};
};
template <>
struct QueryFields<SpaceIdQuery> {
  static constexpr std::array<http::QueryField<SpaceIdQuery>, 1> value{
      {{"space_id", &SpaceIdQuery::space_id}}};
};
template <>
struct QueryFields<ChromeIdQuery> {
  static constexpr std::array<http::QueryField<ChromeIdQuery>, 1> value{
      {{"chrome_id", &ChromeIdQuery::chrome_id}}};
};
template <>
struct QueryFields<SearchApiParams> {
  // These key strings are exactly what a client must send. Renaming one changes the route's query
  // format, while renaming a member only needs the pointer updated.
  static constexpr std::array<http::QueryField<SearchApiParams>, 5> value{{
      {"query", &SearchApiParams::query},
      {"includeFolders", &SearchApiParams::include_folders},
      {"limit", &SearchApiParams::limit},
      {"offset", &SearchApiParams::offset},
      {"spaceId", &SearchApiParams::space_id},
  }};
};

// Reads a route's query record, or the 400 answer that is sent instead of running the handler.
template <class T>
tl::expected<T, http::Response> read_query(std::string_view query) {
  // The table's member pointers tell http::read_query which field each key fills and what type to
  // parse it as.
  auto record = http::read_query<T>(query, QueryFields<T>::value);
  // The rejection is already a full Response, so a handler returns it as is when q holds an error.
  if (!record) return tl::unexpected(http::query_rejection(record.error()));
  // This moves the record out of the expected rather than copying its strings.
  return std::move(*record);
}

}  // namespace quorvelline::api
