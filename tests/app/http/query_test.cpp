/*
 * Tests read_query, which fills query records from a URL query string. On success each record is
 * printed by a show_ helper, so every outcome compares as a string. On failure the 400 body, which
 * starts with kPrefix, is compared instead. Unset optionals print as "-" and set strings print in
 * quotes, so absent and empty values look different.
 */
#include "app/http/query.h"

#include <gtest/gtest.h>

#include "app/api/query_records.h"

namespace quorvelline::api {
namespace {

// Reads a query into a record and prints it, or the rejection body.
template <class T>
std::string read(std::string_view query, std::string (*show)(const T&)) {
  // read checks the status itself and returns only the body, so a rejected case compares its
  // message alone.
  auto r = read_query<T>(query);
  if (!r) {
    EXPECT_EQ(r.error().status, 400);
    return r.error().body;
  }
  return show(*r);
}

// The quotes make a present empty string print as "" and an absent value as -.
std::string opt(const OptString& s) { return s ? "\"" + *s + "\"" : "-"; }
template <class N>
std::string opt_num(const std::optional<N>& n) {
  return n ? std::to_string(*n) : "-";
}
std::string opt_bool(const std::optional<bool>& b) { return b ? (*b ? "true" : "false") : "-"; }

std::string show_tag(const TagQuery& q) { return "tag=" + q.tag + " space=" + opt(q.space_id); }
std::string show_all(const GetAllParams& q) {
  return "folders=" + opt_bool(q.include_folders) + " space=" + opt(q.space_id);
}
std::string show_search(const SearchApiParams& q) {
  return "q=" + q.query + " f=" + opt_bool(q.include_folders) + " l=" + opt_num(q.limit) +
         " o=" + opt_num(q.offset) + " s=" + opt(q.space_id);
}
std::string show_space(const SpaceIdQuery& q) { return "space=" + opt(q.space_id); }

const std::string kPrefix = "Failed to deserialize query string: ";

// Integer fields take an optional sign, where + counts only when escaped as %2B, and must fit i32,
// from -2147483648 to 2147483647. An empty value, a bare sign, or any non-digit fails, including a
// + that decodes to a space. Only one message is reported even when several fields fail. Booleans
// accept only lower-case true and false.
TEST(QueryReader, Cases) {
  struct Case {
    std::string what;
    std::string got;
    std::string want;
  };
  // Pairs split on &, and empty pairs are skipped. A pair without = has an empty value. + becomes
  // a space while %2B stays a plus. Keys are percent-decoded too, bad escapes stay literal, and
  // invalid UTF-8 becomes U+FFFD. Each record knows its keys only in their own spelling:
  // snake_case here, camelCase for SearchApiParams. Unknown keys are ignored even when repeated,
  // but a known key given twice is rejected.
  const std::vector<Case> cases = {
      {"required key missing", read<TagQuery>("", show_tag), kPrefix + "missing field `tag`"},
      {"plain", read<TagQuery>("tag=a&space_id=s", show_tag), "tag=a space=\"s\""},
      {"repeated key", read<TagQuery>("tag=a&tag=b", show_tag), kPrefix + "duplicate field `tag`"},
      {"repeated space_id", read<TagQuery>("tag=a&space_id=1&space_id=1", show_tag),
       kPrefix + "duplicate field `space_id`"},
      {"unknown keys repeat freely", read<TagQuery>("x=1&x=2&tag=a", show_tag), "tag=a space=-"},
      {"empty value is present", read<SpaceIdQuery>("space_id=", show_space), "space=\"\""},
      {"pair without =", read<SpaceIdQuery>("space_id", show_space), "space=\"\""},
      {"empty pairs skipped", read<SpaceIdQuery>("&&space_id=x&", show_space), "space=\"x\""},
      {"keys are case-sensitive", read<SpaceIdQuery>("Space_Id=x", show_space), "space=-"},
      {"camelCase key on a snake_case route", read<SpaceIdQuery>("spaceId=x", show_space), "space=-"},
      {"plus is a space", read<TagQuery>("tag=a+b", show_tag), "tag=a b space=-"},
      {"escaped plus", read<TagQuery>("tag=a%2Bb", show_tag), "tag=a+b space=-"},
      {"escaped key", read<TagQuery>("t%61g=x", show_tag), "tag=x space=-"},
      {"bad UTF-8 is replaced", read<TagQuery>("tag=%FFa%E4%B8", show_tag),
       "tag=\xEF\xBF\xBD"
       "a\xEF\xBF\xBD space=-"},
      {"bad escape kept", read<TagQuery>("tag=%zz%4", show_tag), "tag=%zz%4 space=-"},
      {"boolean true", read<GetAllParams>("include_folders=true", show_all), "folders=true space=-"},
      {"boolean 1", read<GetAllParams>("include_folders=1", show_all),
       kPrefix + "provided string was not `true` or `false`"},
      {"boolean TRUE", read<GetAllParams>("include_folders=TRUE", show_all),
       kPrefix + "provided string was not `true` or `false`"},
      {"search keys",
       read<SearchApiParams>("query=x&includeFolders=false&limit=-1&offset=%2B5&spaceId=s&parentId=p",
                             show_search),
       "q=x f=false l=-1 o=5 s=\"s\""},
      {"search skips snake_case", read<SearchApiParams>("query=x&space_id=s", show_search),
       "q=x f=- l=- o=- s=-"},
      {"limit empty", read<SearchApiParams>("query=x&limit=", show_search),
       kPrefix + "cannot parse integer from empty string"},
      {"limit max", read<SearchApiParams>("query=x&limit=2147483647", show_search),
       "q=x f=- l=2147483647 o=- s=-"},
      {"limit too large", read<SearchApiParams>("query=x&limit=2147483648", show_search),
       kPrefix + "number too large to fit in target type"},
      {"offset min", read<SearchApiParams>("query=x&offset=-2147483648", show_search),
       "q=x f=- l=- o=-2147483648 s=-"},
      {"offset too small", read<SearchApiParams>("query=x&offset=-2147483649", show_search),
       kPrefix + "number too small to fit in target type"},
      {"sign alone", read<SearchApiParams>("query=x&limit=-", show_search),
       kPrefix + "invalid digit found in string"},
      {"not a digit", read<SearchApiParams>("query=x&limit=1a", show_search),
       kPrefix + "invalid digit found in string"},
      {"spaces are not digits", read<SearchApiParams>("query=x&limit=+1+", show_search),
       kPrefix + "invalid digit found in string"},
      {"first failure wins", read<SearchApiParams>("limit=x&offset=y", show_search),
       kPrefix + "invalid digit found in string"},
  };
  // The what label goes into the failure message because every result was computed while the
  // vector was built.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
}  // namespace quorvelline::api
