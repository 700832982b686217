// The strict JSON reader: any value, string lists, tagged objects and records of every shape the
// system reads (flat, nested, lists of records, members beside an inner record).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api/body_records.h"
#include "core/ai/ai_config_file.h"
#include "core/ai/organize_records.h"
#include "core/json/reader.h"
#include "core/json/record.h"
#include "core/json/tagged.h"
#include "core/json/writer.h"
#include "core/model/json_forms.h"
#include "fuzz/common/fuzz_env.h"

namespace qv = quorvelline;
using qv::fuzzing::fail;

namespace {

// The record of the reference cases: every scalar kind, an optional list.
struct Rec {
  std::string title;
  std::optional<std::string> url;
  bool is_folder = false;
  std::optional<std::int32_t> sort_order;
  std::optional<std::uint8_t> max_tags;
  std::optional<std::int64_t> add_date;
  std::optional<std::vector<std::string>> tags;
};

}  // namespace

namespace quorvelline::json {
template <>
struct RecordTraits<Rec> {
  static const RecordTable<Rec>& table() {
    static const RecordTable<Rec> t{
        "Rec",
        {member("title", &Rec::title), member("url", &Rec::url), member("isFolder", &Rec::is_folder),
         member("sortOrder", &Rec::sort_order), member("maxTags", &Rec::max_tags),
         member("addDate", &Rec::add_date), member("tags", &Rec::tags)}};
    return t;
  }
};
}  // namespace quorvelline::json

namespace {

// A fault placed in the text must lie inside it.
void check_position(const qv::json::ReadError& e, std::string_view text) {
  if (e.message.empty()) fail("a fault without a message");
  if (!e.has_position()) return;
  std::size_t lines = 1, longest = 0, current = 0;
  for (char c : text) {
    current = c == '\n' ? 0 : current + 1;
    if (c == '\n') ++lines;
    if (current > longest) longest = current;
  }
  if (e.line > lines || e.column > longest + 1) fail("a fault placed outside the text", e.to_string());
}

// Equal, floats within a few units in the last place: the reader scales by powers of ten the way the
// reference reader does, which is not always the nearest double, so a float written out and read
// again may move by that much.
bool same_value(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.is_number_float() || b.is_number_float()) {
    if (!a.is_number() || !b.is_number()) return false;
    const double x = a.get<double>(), y = b.get<double>();
    return x == y || std::fabs(x - y) <= 1e-14 * std::max(std::fabs(x), std::fabs(y));
  }
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_value(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_value(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

template <class R>
std::string written(const R& record) {
  nlohmann::ordered_json out;
  qv::json::write_record(record, out);
  return qv::json::dump_compact(out);
}

// Reads the text as R with and without trailing text allowed; a record that reads is read again from
// its own written form and must come back the same. The parsed-value reader runs on the same text.
template <class R>
void check_record(std::string_view text, const std::optional<nlohmann::json>& value) {
  std::optional<std::string> strict_form;
  for (bool trailing : {false, true}) {
    qv::json::ReadOptions options;
    options.allow_trailing = trailing;
    options.float_with_point = trailing;
    auto read = qv::json::read_text<R>(text, options);
    if (!read) {
      if (strict_form)
        fail("a record read without trailing text fails with it allowed", read.error().to_string());
      check_position(read.error(), text);
      continue;
    }
    std::string first = written(*read);
    if (strict_form && *strict_form != first) fail("allowing trailing text changed the record", first);
    if (!trailing) strict_form = first;
    auto again = qv::json::read_text<R>(first);
    if (!again) fail("a written record does not read back", first + " -> " + again.error().to_string());
    if (written(*again) != first) fail("a written record reads back different", first);
  }
  if (value) {
    auto from_value = qv::json::read_value<R>(*value);
    if (!from_value && from_value.error().message.empty()) fail("a value fault without a message");
  }
}

const std::vector<std::string_view> kVariants = {"saveBookmark", "checkUrl", "ping", "getSpaces"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::optional<nlohmann::json> value;
  if (auto parsed = qv::json::parse_value(text)) {
    value = std::move(*parsed);
    // Our reader accepts nothing the general-purpose one refuses, and both see the same value.
    auto other = nlohmann::json::parse(text, nullptr, false);
    if (other.is_discarded()) fail("accepted text that nlohmann refuses");
    const std::string dumped = qv::json::dump_compact(*value);
    auto back = qv::json::parse_value(dumped);
    if (!back) fail("a dumped value does not read back", dumped + " -> " + back.error().to_string());
    if (!same_value(*back, *value)) fail("a dumped value reads back different", dumped);
  } else {
    check_position(parsed.error(), text);
  }

  if (auto list = qv::json::read_string_list_text(text)) {
    if (!value || !value->is_array() || value->size() != list->size()) fail("a string list that is no array");
  } else {
    check_position(list.error(), text);
  }

  if (auto tagged = qv::json::read_tagged_text(text, "action", kVariants, "internally tagged enum Fuzz")) {
    if (tagged->variant >= kVariants.size()) fail("a tag outside the variants");
    (void)qv::json::read_value<qv::model::CreateSpaceRequest>(tagged->entries);
    (void)qv::json::read_value<qv::model::AiTagsConfig>(tagged->entries);
  } else {
    check_position(tagged.error(), text);
  }

  // One record shape per input, chosen by the length, keeps each run cheap; mutations that add or
  // drop a byte move an input on to the next shape.
  switch (size % 7) {
    case 0:
      check_record<Rec>(text, value);
      break;
    case 1:
      check_record<qv::api::CreateBookmarkApiRequest>(text, value);
      break;
    case 2:
      check_record<qv::api::UpdateBookmarkApiRequest>(text, value);
      break;
    case 3:
      check_record<qv::ai::OrganizeResult>(text, value);
      break;
    case 4:
      check_record<qv::ai::TestConnectionResult>(text, value);
      break;
    case 5:
      check_record<qv::ai::AiConfigFile>(text, value);
      break;
    default:
      check_record<qv::model::SearchParams>(text, value);
      break;
  }
  return 0;
}
