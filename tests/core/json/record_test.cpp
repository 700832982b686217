/*
 * Exercises a table-driven JSON record reader and writer through small local structs. Each
 * RecordTraits specialisation hands out one static RecordTable giving the record's display name
 * and its members as member, defaulted or flatten entries; table order fixes the positions in the
 * array form and the write order. read_text parses text and reports faults with a member path plus
 * line and column, read_value reads an already parsed value and reports without position, and
 * write_record emits members in table order. read_tagged_text picks a variant by a tag key and
 * keeps the other entries for a later read_value against a table.
 */
#include "core/json/record.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json/tagged.h"
#include "core/json/writer.h"

namespace {

struct Ids {
  std::vector<std::string> ids;
};

// Three members, so the array form must have exactly three elements even though spaceId is
// optional; the optional takes null there.
struct Rename {
  std::string old_name;
  std::string new_name;
  std::optional<std::string> space_id;
};

// Read and written through WithInner's flatten entry, so these keys sit at the top level of that
// object, beside spaceId.
struct Inner {
  std::string title;
  bool is_folder = false;
  std::optional<std::int32_t> sort_order;
};

struct WithInner {
  std::optional<std::string> space_id;
  Inner inner;
};

// The in-class default of 3 is not used when reading: maxTags is a plain member, so leaving it out
// is a missing-field fault, and as a u8 it refuses 256.
struct Settings {
  bool enabled = false;
  std::uint8_t max_tags = 3;
};

// Both members are optionals, so a default File writes null for each rather than leaving keys out.
struct File {
  std::optional<Settings> tags;
  std::optional<std::uint32_t> hours;
};

// A record holding lists of itself, with members that default when absent.
struct Node {
  // Recursive through children; each child may be given in object or array form, and the two
  // defaulted members may be absent.
  std::string name;
  std::vector<Node> children;
  std::vector<std::string> ids;
};

}  // namespace

namespace quorvelline::json {

// The table is a function-local static, built once on first use; its display name is the one that
// appears in faults such as "expected struct BatchDeleteRequest".
template <>
struct RecordTraits<Ids> {
  static const RecordTable<Ids>& table() {
    static const RecordTable<Ids> t{"BatchDeleteRequest", {member("ids", &Ids::ids)}};
    return t;
  }
};
template <>
struct RecordTraits<Rename> {
  static const RecordTable<Rename>& table() {
    static const RecordTable<Rename> t{
        "RenameTagRequest",
        {member("oldName", &Rename::old_name), member("newName", &Rename::new_name),
         member("spaceId", &Rename::space_id)}};
    return t;
  }
};
template <>
struct RecordTraits<Inner> {
  static const RecordTable<Inner>& table() {
    static const RecordTable<Inner> t{"Inner",
                                      {member("title", &Inner::title), member("isFolder", &Inner::is_folder),
                                       member("sortOrder", &Inner::sort_order)}};
    return t;
  }
};
template <>
struct RecordTraits<WithInner> {
  static const RecordTable<WithInner>& table() {
    // flatten lets Inner's keys appear beside spaceId in any order, and the display name appears
    // in type faults for the whole object.
    static const RecordTable<WithInner> t{
        "CreateBookmarkApiRequest", {member("spaceId", &WithInner::space_id), flatten(&WithInner::inner)}};
    return t;
  }
};
template <>
struct RecordTraits<Settings> {
  static const RecordTable<Settings>& table() {
    static const RecordTable<Settings> t{
        "AiTagsConfig", {member("enabled", &Settings::enabled), member("maxTags", &Settings::max_tags)}};
    return t;
  }
};
template <>
struct RecordTraits<File> {
  static const RecordTable<File>& table() {
    static const RecordTable<File> t{"AiConfigFile",
                                     {member("tags", &File::tags), member("hours", &File::hours)}};
    return t;
  }
};
template <>
struct RecordTraits<Node> {
  static const RecordTable<Node>& table() {
    // Only name is required, so the array form ["a"] is enough; the defaulted members may be left
    // off the end, but an explicit null is still a type fault.
    static const RecordTable<Node> t{
        "FolderNode",
        {member("name", &Node::name), defaulted("children", &Node::children), defaulted("ids", &Node::ids)}};
    return t;
  }
};

namespace {

// Folds success or failure into one string so each check is a single equality; the ReadOptions
// default keeps trailing text refused.
template <class T>
std::string text_fault(std::string_view text, ReadOptions options = {}) {
  auto r = read_text<T>(text, options);
  return r ? "accepted" : r.error().detail();
}

// nlohmann::json::parse throws on malformed text, so inputs here must be valid JSON; its objects
// keep keys sorted, not in text order.
template <class T>
std::string value_fault(std::string_view text) {
  auto r = read_value<T>(nlohmann::json::parse(text));
  return r ? "accepted" : r.error().detail();
}

// Takes ordered_json so a test can keep text order and even repeated keys, which a sorted json
// object cannot hold.
template <class T>
std::string ordered_fault(const nlohmann::ordered_json& v) {
  auto r = read_value<T>(v);
  return r ? "accepted" : r.error().detail();
}

TEST(RecordText, PathsNameTheFaultyValue) {
  // The column is that of the last character read: in {"ids":["a",5]} the 5 is character 13, and
  // the path gives the list index.
  EXPECT_EQ(text_fault<Ids>(R"({"ids":["a",5]})"),
            "ids[1]: invalid type: integer `5`, expected a string at line 1 column 13");
  EXPECT_EQ(text_fault<Ids>(R"(["a"])"),
            "[0]: invalid type: string \"a\", expected a sequence at line 1 column 4");
  // Nested paths join with dots; the 6 of 256 is character 37.
  EXPECT_EQ(text_fault<File>(R"({"tags":{"enabled":true,"maxTags":256}})"),
            "tags.maxTags: invalid value: integer `256`, expected u8 at line 1 column 37");
  // A missing field is noticed at the inner object's closing brace, character 24, and the path
  // names the enclosing member.
  EXPECT_EQ(text_fault<File>(R"({"tags":{"enabled":true}})"),
            "tags: missing field `maxTags` at line 1 column 24");
  // Faults inside a skipped value name its key; faults between entries name nothing.
  EXPECT_EQ(text_fault<Ids>(R"({"ids":[],"extra":[1,}]})"), "extra: expected value at line 1 column 22");
  // The stray quote at column 11 falls between entries, so no key is named.
  EXPECT_EQ(text_fault<Ids>(R"({"ids":[] "x":1})"), "expected `,` or `}` at line 1 column 11");
  EXPECT_EQ(text_fault<Ids>(R"({"ids" []})"), "expected `:` at line 1 column 8");
}

TEST(RecordText, ArrayForm) {
  auto ok = read_text<Rename>(R"(["old","new",null])");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->old_name, "old");
  EXPECT_FALSE(ok->space_id);
  // Unlike the defaulted members of Node, an optional member still needs its slot: two elements
  // fail at the closing bracket, column 13.
  EXPECT_EQ(text_fault<Rename>(R"(["old","new"])"),
            "invalid length 2, expected struct RenameTagRequest with 3 elements at line 1 column 13");
  EXPECT_EQ(text_fault<Ids>("[]"),
            "invalid length 0, expected struct BatchDeleteRequest with 1 element at line 1 column 2");
  // In text form a fourth element is reported as trailing characters where it starts, column 15,
  // whereas read_value reports a length.
  EXPECT_EQ(text_fault<Rename>(R"(["a","b",null,1])"), "trailing characters at line 1 column 15");
  EXPECT_EQ(text_fault<Rename>(R"(["a","b",null,])"), "trailing comma at line 1 column 15");
}

TEST(RecordText, TrailingTextAndDepth) {
  EXPECT_EQ(text_fault<Ids>(R"({"ids":[]} x)"), "trailing characters at line 1 column 12");
  // allow_trailing accepts text after the record's closing brace.
  EXPECT_EQ(text_fault<Ids>(R"({"ids":[]} x)", {.allow_trailing = true}), "accepted");
  // Skipped values are not held to the depth limit; read ones are.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  // Ids has no member x, so the 300-deep value is skipped and accepted.
  EXPECT_EQ(text_fault<Ids>(R"({"ids":[],"x":)" + deep + "}"), "accepted");
  // With a flattened member the unknown x is held to the limit; the prefix before the brackets
  // takes 33 columns, so the fault falls on the 127th '[', at column 160.
  EXPECT_EQ(text_fault<WithInner>(R"({"title":"t","isFolder":true,"x":)" + deep + "}"),
            "x: recursion limit exceeded at line 1 column 160");
}

TEST(RecordText, NestedListsAndDefaults) {
  // The second child uses the array form: name "c", empty children, ids ["1"].
  auto node = read_text<Node>(R"({"name":"a","children":[{"name":"b"},["c",[],["1"]]]})");
  ASSERT_TRUE(node) << node.error().detail();
  ASSERT_EQ(node->children.size(), 2u);
  EXPECT_EQ(node->children[1].name, "c");
  EXPECT_EQ(node->children[1].ids, std::vector<std::string>{"1"});
  EXPECT_TRUE(read_text<Node>(R"(["a"])"));
  // Only absence gives the default; null for a defaulted list is a type fault at the end of the
  // null, column 27.
  EXPECT_EQ(text_fault<Node>(R"({"name":"a","children":null})"),
            "children: invalid type: null, expected a sequence at line 1 column 27");
  EXPECT_EQ(text_fault<Node>(R"({"name":"a","children":[{"name":1}]})"),
            "children[0].name: invalid type: integer `1`, expected a string at line 1 column 33");
}

TEST(RecordText, InnerRecordBesideOwnMembers) {
  // Keys of the flattened record may come before the record's own members, and the unknown "extra"
  // object is accepted.
  auto ok = read_text<WithInner>(R"({"title":"t","spaceId":"s","isFolder":false,"extra":{"a":[1]}})");
  ASSERT_TRUE(ok) << ok.error().detail();
  EXPECT_EQ(ok->space_id, "s");
  EXPECT_EQ(ok->inner.title, "t");

  struct Row {
    const char* body;
    const char* want;
  };
  // Faults inside the flattened members carry no path while the own member spaceId does; repeats
  // are caught for both kinds of key, and a record with a flattened member has no array form.
  for (const Row& row : std::initializer_list<Row>{
           {R"({"isFolder":false})", "missing field `title` at line 1 column 18"},
           {R"({})", "missing field `title` at line 1 column 2"},
           {R"({"title":"x","isFolder":1})",
            "invalid type: integer `1`, expected a boolean at line 1 column 26"},
           {R"({"spaceId":5})", "spaceId: invalid type: integer `5`, expected a string at line 1 column 12"},
           {R"({"spaceId":null,"spaceId":"a"})", "duplicate field `spaceId` at line 1 column 25"},
           {R"({"title":"a","isFolder":false,"title":"b"})", "duplicate field `title` at line 1 column 42"},
           {R"({"title":"a","isFolder":false,"x":[1,]})", "x: trailing comma at line 1 column 38"},
           {R"(["a",false])",
            "invalid type: sequence, expected struct CreateBookmarkApiRequest at line 1 column 0"},
           {R"("a")",
            "invalid type: string \"a\", expected struct CreateBookmarkApiRequest at line 1 column 3"},
       }) {
    EXPECT_EQ(text_fault<WithInner>(row.body), row.want) << row.body;
  }
}

TEST(RecordValue, FaultsCarryNoPosition) {
  // No path either: the fault gives no "oldName:" prefix.
  EXPECT_EQ(value_fault<Rename>(R"({"oldName":null})"), "invalid type: null, expected a string");
  EXPECT_EQ(value_fault<Rename>(R"({"newName":"b"})"), "missing field `oldName`");
  EXPECT_EQ(value_fault<Rename>(R"(["a"])"),
            "invalid length 1, expected struct RenameTagRequest with 3 elements");
  // Where text form reports trailing characters, the value form reports the length it found.
  EXPECT_EQ(value_fault<Rename>(R"(["a","b",null,1])"), "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(value_fault<Rename>("true"), "invalid type: boolean `true`, expected struct RenameTagRequest");
  EXPECT_EQ(value_fault<File>(R"({"tags":{"enabled":true,"maxTags":-1}})"),
            "invalid value: integer `-1`, expected u8");
  EXPECT_EQ(value_fault<File>(R"({"hours":4294967296})"),
            "invalid value: integer `4294967296`, expected u32");
  // A floating-point 2.0 is refused for an integer member even though its value is whole.
  EXPECT_EQ(value_fault<File>(R"({"hours":2.0})"), "invalid type: floating point `2`, expected u32");
  EXPECT_EQ(value_fault<Ids>(R"({"ids":{}})"), "invalid type: map, expected a sequence");
  // A parsed document lists its keys sorted, so the first fault met is the first key's.
  EXPECT_EQ(value_fault<Rename>(R"({"oldName":1,"newName":2})"),
            "invalid type: integer `2`, expected a string");
  // Unknown keys are ignored in the value form too.
  EXPECT_EQ(value_fault<Rename>(R"({"oldName":"a","newName":"b","other":[1]})"), "accepted");
}

TEST(RecordValue, EntriesInTextOrderRefuseRepeats) {
  nlohmann::ordered_json entries = nlohmann::ordered_json::object();
  // Appending to the underlying entry list bypasses the key check that operator[] makes, so the
  // same key can be stored twice.
  auto& list = entries.get_ref<nlohmann::ordered_json::object_t&>();
  list.emplace_back("enabled", true);
  list.emplace_back("maxTags", 2);
  EXPECT_EQ(ordered_fault<Settings>(entries), "accepted");
  list.emplace_back("enabled", false);
  EXPECT_EQ(ordered_fault<Settings>(entries), "duplicate field `enabled`");
  // A too-long array of Settings gets a different wording from the text form's trailing-characters
  // fault.
  EXPECT_EQ(ordered_fault<Settings>(nlohmann::ordered_json::parse("[true,1,2]")),
            "invalid length 3, expected 2 elements in sequence");
}

TEST(RecordWrite, TableOrderAndNulls) {
  File f;
  nlohmann::ordered_json out;
  write_record(f, out);
  EXPECT_EQ(dump_compact(out), R"({"tags":null,"hours":null})");
  f.tags = Settings{true, 7};
  f.hours = 24;
  // Reset to null so each write starts from an empty value.
  out = nullptr;
  write_record(f, out);
  EXPECT_EQ(dump_compact(out), R"({"tags":{"enabled":true,"maxTags":7},"hours":24})");

  WithInner w;
  w.inner.title = "t";
  out = nullptr;
  write_record(w, out);
  // The flattened Inner members follow spaceId at the top level in table order; unset optionals
  // become null and is_folder its default false.
  EXPECT_EQ(dump_compact(out), R"({"spaceId":null,"title":"t","isFolder":false,"sortOrder":null})");
}

TEST(Tagged, PicksTheVariantAndKeepsTheRest) {
  const std::vector<std::string_view> actions{"saveBookmark", "ping", "setAiTagsConfig"};
  const char* kWhat = "internally tagged enum NativeRequest";
  // The tag may come after the other entries; variant is the tag's index in actions, here 2 for
  // setAiTagsConfig.
  auto t = read_tagged_text(R"({"config":{"enabled":true,"maxTags":3},"action":"setAiTagsConfig"})", "action",
                            actions, kWhat);
  ASSERT_TRUE(t) << t.error().to_string();
  EXPECT_EQ(t->variant, 2u);
  struct SetConfig {
    Settings config;
  };
  // A table can be built locally and passed to read_value directly, without a RecordTraits
  // specialisation.
  const RecordTable<SetConfig> table{"SetAiTagsConfig", {member("config", &SetConfig::config)}};
  auto req = read_value(t->entries, table);
  ASSERT_TRUE(req) << req.error().to_string();
  EXPECT_TRUE(req->config.enabled);

  auto repeated = read_tagged_text(
      R"({"action":"ping","config":{"enabled":true,"enabled":true,"maxTags":1}})", "action", actions, kWhat);
  ASSERT_TRUE(repeated);
  // read_tagged_text leaves the repeated key inside config alone; the repeat is found only when
  // the kept entries are read.
  EXPECT_EQ(read_value(repeated->entries, table).error().to_string(), "duplicate field `enabled`");

  auto fault = [&](std::string_view text) {
    auto r = read_tagged_text(text, "action", actions, kWhat);
    return r ? "accepted" : r.error().to_string();
  };
  // Variant names match case-sensitively; column 16 is the closing quote of "Ping".
  EXPECT_EQ(fault(R"({"action":"Ping"})"),
            "unknown variant `Ping`, expected one of `saveBookmark`, `ping`, `setAiTagsConfig` at line 1 "
            "column 16");
  EXPECT_EQ(fault(R"({"action":5})"),
            "invalid type: integer `5`, expected variant identifier at line 1 column 11");
  // The missing tag is noticed at the closing brace, column 11.
  EXPECT_EQ(fault(R"({"url":"x"})"), "missing field `action` at line 1 column 11");
  EXPECT_EQ(fault(R"({"action":"ping","action":"ping"})"), "duplicate field `action` at line 1 column 25");
  EXPECT_EQ(fault(R"([])"),
            "invalid type: sequence, expected internally tagged enum NativeRequest at line 1 column 0");
  EXPECT_EQ(fault(R"({"action":"ping"} {})"), "trailing characters at line 1 column 19");
}

}  // namespace
}  // namespace quorvelline::json
