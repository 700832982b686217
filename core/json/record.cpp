/*
 * Reads JSON into records that a TableDef describes, and writes such records back out. TextDriver
 * reads text in one pass over a Parser and reaches each field through MemberDef::locate and
 * emplace_slot. ValueDriver reads an already-built tree; it also reads the keys that a flattened
 * member collects during a text read. Both drivers accept a record as an object matched by key or,
 * when no member is flattened, as an array matched by member position. Both share the checks for
 * duplicate and missing fields and the width rules in take_integer. Writing goes the other way,
 * into an ordered_json object in member order; flattened members' keys are merged into the
 * enclosing object and empty optionals become null.
 */
#include "core/json/record.h"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json/parser.h"
#include "core/text/text.h"

namespace quorvelline::json::detail {
namespace {

// Type names used in fault messages, one for each integer width the record kinds support.
template <class I>
constexpr const char* int_name() {
  if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  if constexpr (std::is_same_v<I, std::int64_t>) return "i64";
  if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
  if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
}

// An integer into its width: "invalid value" outside it, "invalid type" for a float.
template <class I>
Status take_integer(const Number& n, I& out, bool float_with_point = false) {
  // For a signed I, hi converts to a positive u64 and lo to a negative i64; for an unsigned I, lo
  // is 0, so the I64 branch refuses every negative. Example: 300 into u8 fails 300 <= 255 and
  // reaches invalid value, while -5 into i32 passes both I64 tests.
  constexpr auto lo = std::numeric_limits<I>::min();
  constexpr auto hi = std::numeric_limits<I>::max();
  switch (n.kind) {
    case Number::Kind::U64:
      if (n.u <= static_cast<std::uint64_t>(hi)) {
        out = static_cast<I>(n.u);
        return {};
      }
      break;
    case Number::Kind::I64:
      if (n.i >= static_cast<std::int64_t>(lo) &&
          (n.i < 0 || static_cast<std::uint64_t>(n.i) <= static_cast<std::uint64_t>(hi))) {
        out = static_cast<I>(n.i);
        return {};
      }
      break;
    // A float is refused even when it is integral, so `3.0` never fills an integer field.
    case Number::Kind::F64:
      return tl::unexpected(data_error(invalid_type(n.describe(float_with_point), int_name<I>())));
  }
  // Only an integer outside the width, from either branch, gets here.
  return tl::unexpected(data_error(invalid_value(n.describe(float_with_point), int_name<I>())));
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string struct_expected(const TableDef& t) { return "struct " + t.name; }

// got is the number of elements actually found. For a three-member table given [1] with a required
// second member, this gives "invalid length 1, expected struct <name> with 3 elements".
std::string invalid_length_struct(std::size_t got, const TableDef& t) {
  const std::size_t n = t.members.size();
  return fmt::format("invalid length {}, expected struct {} with {} element{}", got, t.name, n,
                     n == 1 ? "" : "s");
}

// The field to fill: the plain field, or a freshly filled std::optional around it.
void* emplace_slot(const MemberDef& m, void* storage) {
  // Any presence other than Optional fills the field in place.
  if (m.presence != Presence::Optional) return storage;
  // emplace replaces whatever the optional held with a default-constructed value, so the reader
  // writes into a fresh value. Records and record lists go through the nested table's ops hooks,
  // whose pointer is used the same way.
  switch (m.kind) {
    case Kind::Text:
      return &static_cast<std::optional<std::string>*>(storage)->emplace();
    case Kind::Flag:
      return &static_cast<std::optional<bool>*>(storage)->emplace();
    case Kind::I32:
      return &static_cast<std::optional<std::int32_t>*>(storage)->emplace();
    case Kind::I64:
      return &static_cast<std::optional<std::int64_t>*>(storage)->emplace();
    case Kind::U8:
      return &static_cast<std::optional<std::uint8_t>*>(storage)->emplace();
    case Kind::U32:
      return &static_cast<std::optional<std::uint32_t>*>(storage)->emplace();
    case Kind::U64:
      return &static_cast<std::optional<std::uint64_t>*>(storage)->emplace();
    case Kind::TextList:
      return &static_cast<std::optional<std::vector<std::string>>*>(storage)->emplace();
    case Kind::Record:
      return m.nested().ops.emplace_optional(storage);
    case Kind::RecordList:
      return m.nested().ops.emplace_optional_list(storage);
    // Flattened members are not read through here; they get the storage back unchanged.
    case Kind::Flatten:
      break;
  }
  return storage;
}

// ---------------------------------------------------------------------------------------------
// From text.

// An inner record set aside while its outer object was read; defined after the value driver.
Status read_inner(const nlohmann::ordered_json& entries, const TableDef& t, void* obj, bool float_with_point);

// Reads records straight from the Parser's bytes; each read method begins by skipping white space
// before its value.
class TextDriver {
 public:
  explicit TextDriver(Parser& p) : p_(p) {}

  Status read_struct(const TableDef& t, void* obj) {
    auto peeked = p_.parse_whitespace();
    if (!peeked) return tl::unexpected(p_.peek_error("EOF while parsing a value", ErrorCategory::Eof));
    Status result;
    // An array is accepted only when no member is flattened, because flattened members gather
    // leftover keys and an array has none. Members are then matched by position.
    if (*peeked == '[' && !t.has_flatten) {
      // Once enter() succeeds, leave() is always called, whether or not the body fails.
      if (auto r = p_.enter(); !r) return r;
      p_.eat();
      result = visit_seq(t, obj);
      p_.leave();
      auto closed = p_.end_seq();
      // A fault from the body wins; a fault at the closing bracket is reported only when the body
      // succeeded.
      if (result && !closed) result = closed;
    } else if (*peeked == '{') {
      if (auto r = p_.enter(); !r) return r;
      p_.eat();
      result = visit_map(t, obj);
      p_.leave();
      auto closed = p_.end_map();
      if (result && !closed) result = closed;
    } else {
      // Anything else is a wrong-kind fault against "struct <name>".
      result = tl::unexpected(p_.peek_invalid_type(struct_expected(t)));
    }
    // Faults made by data_error, such as a missing or duplicate field, have no position until this
    // step, which places them after the bytes taken in so far; faults the Parser has already
    // placed keep their position.
    if (!result) p_.fix_position(result.error());
    return result;
  }

  Status read_string_list(std::vector<std::string>& out) {
    return read_seq([&] { return read_string(out.emplace_back()); });
  }

 private:
  // The key stays on the path for exactly one read, so a fault inside it can be marked. The
  // segment is popped on success and failure alike, which keeps the path balanced.
  template <class F>
  Status tracked_key(std::string_view key, F&& read) {
    p_.push_key(std::string(key));
    Status r = read();
    if (!r) p_.mark_path(r.error());
    p_.pop_segment();
    return r;
  }
  template <class F>
  Status tracked_index(std::size_t i, F&& read) {
    p_.push_index(i);
    Status r = read();
    if (!r) p_.mark_path(r.error());
    p_.pop_segment();
    return r;
  }

  // Walks the members in order, one element each. When the array ends early, defaulted members are
  // skipped and left as they were; any other member ends the read with invalid length, giving how
  // many elements came. This loop never looks past the last member; whatever follows is left to
  // end_seq.
  Status visit_seq(const TableDef& t, void* obj) {
    bool first = true;
    for (std::size_t i = 0; i < t.members.size(); ++i) {
      const MemberDef& m = t.members[i];
      auto more = p_.has_next_element(first);
      if (!more) return tl::unexpected(more.error());
      if (!*more) {
        if (m.presence == Presence::Defaulted) continue;
        return tl::unexpected(data_error(invalid_length_struct(i, t)));
      }
      if (auto r = tracked_index(i, [&] { return read_member(m, m.locate(obj)); }); !r) return r;
    }
    return {};
  }

  // seen marks matched members, both to catch repeated keys and to find missing required members
  // once the object is done. Keys that no plain member claims go into others, in text order and
  // with repeats, when a member is flattened; otherwise they are skipped.
  Status visit_map(const TableDef& t, void* obj) {
    std::vector<bool> seen(t.members.size(), false);
    nlohmann::ordered_json others = nlohmann::ordered_json::object();
    bool first = true;
    std::string key;
    for (;;) {
      auto more = p_.next_key(first, key);
      if (!more) return tl::unexpected(more.error());
      if (!*more) break;
      // found stays at size() when no plain member has this key; flattened members are never
      // matched by key.
      std::size_t found = t.members.size();
      for (std::size_t i = 0; i < t.members.size(); ++i) {
        if (t.members[i].kind != Kind::Flatten && t.members[i].key == key) {
          found = i;
          break;
        }
      }
      if (found < t.members.size()) {
        // A repeated key is refused before its colon or value is read.
        if (seen[found]) return tl::unexpected(data_error(duplicate_field(key)));
        seen[found] = true;
        if (auto r = p_.parse_object_colon(); !r) return r;
        const MemberDef& m = t.members[found];
        if (auto r = tracked_key(key, [&] { return read_member(m, m.locate(obj)); }); !r) return r;
      } else if (t.has_flatten) {
        if (auto r = p_.parse_object_colon(); !r) return r;
        nlohmann::ordered_json value;
        if (auto r = tracked_key(key, [&] { return p_.parse_any(value, true); }); !r) return r;
        // emplace_back on the object's underlying list adds a repeated key as a second entry
        // instead of overwriting it, so the flattened record can report the repeat as a duplicate
        // field.
        others.get_ref<nlohmann::ordered_json::object_t&>().emplace_back(key, std::move(value));
      } else {
        if (auto r = p_.parse_object_colon(); !r) return r;
        // Unknown keys are dropped; ignore_value still moves the Parser past their value.
        if (auto r = tracked_key(key, [&] { return p_.ignore_value(); }); !r) return r;
      }
    }
    // Runs only after the whole object is read. Each flattened member reads the leftover entries
    // as its own record, and a required member never seen fails with missing field. Defaulted and
    // optional members that were not seen keep the values they had before.
    for (std::size_t i = 0; i < t.members.size(); ++i) {
      const MemberDef& m = t.members[i];
      if (m.kind == Kind::Flatten) {
        // Each flattened member is given the same leftovers.
        if (auto r = read_inner(others, m.nested(), m.locate(obj), p_.float_with_point()); !r) return r;
      } else if (!seen[i] && m.presence == Presence::Required) {
        return tl::unexpected(data_error(missing_field(m.key)));
      }
    }
    return {};
  }

  // For an optional member, a value starting with n must be the null literal and leaves the
  // optional untouched. Any other value first engages the optional through emplace_slot and is
  // then read by kind.
  Status read_member(const MemberDef& m, void* storage) {
    if (m.presence == Presence::Optional) {
      auto c = p_.parse_whitespace();
      if (c && *c == 'n') {
        p_.eat();
        return p_.parse_ident("ull");
      }
    }
    void* target = emplace_slot(m, storage);
    switch (m.kind) {
      case Kind::Text:
        return read_string(*static_cast<std::string*>(target));
      case Kind::Flag:
        return read_bool(*static_cast<bool*>(target));
      case Kind::I32:
        return read_int(*static_cast<std::int32_t*>(target));
      case Kind::I64:
        return read_int(*static_cast<std::int64_t*>(target));
      case Kind::U8:
        return read_int(*static_cast<std::uint8_t*>(target));
      case Kind::U32:
        return read_int(*static_cast<std::uint32_t*>(target));
      case Kind::U64:
        return read_int(*static_cast<std::uint64_t*>(target));
      case Kind::TextList: {
        auto& list = *static_cast<std::vector<std::string>*>(target);
        return read_seq([&] { return read_string(list.emplace_back()); });
      }
      case Kind::Record:
        return read_struct(m.nested(), target);
      case Kind::RecordList: {
        const TableDef& inner = m.nested();
        // Each element is read into the storage that inner.ops.push_back(target) returns for it.
        return read_seq([&] { return read_struct(inner, inner.ops.push_back(target)); });
      }
      case Kind::Flatten:
        break;
    }
    return {};
  }

  Status read_string(std::string& out) {
    auto c = p_.parse_whitespace();
    if (!c) return tl::unexpected(p_.peek_error("EOF while parsing a value", ErrorCategory::Eof));
    // Strings are read only from a double quote; parse_str decodes the content after it.
    if (*c != '"') return tl::unexpected(p_.peek_invalid_type("a string"));
    p_.eat();
    return p_.parse_str(out);
  }

  Status read_bool(bool& out) {
    auto c = p_.parse_whitespace();
    if (!c) return tl::unexpected(p_.peek_error("EOF while parsing a value", ErrorCategory::Eof));
    // The first letter both sets the value and picks which rest of the literal must follow, "rue"
    // or "alse".
    if (*c == 't' || *c == 'f') {
      p_.eat();
      out = *c == 't';
      return p_.parse_ident(out ? "rue" : "alse");
    }
    return tl::unexpected(p_.peek_invalid_type("a boolean"));
  }

  template <class I>
  Status read_int(I& out) {
    auto c = p_.parse_whitespace();
    if (!c) return tl::unexpected(p_.peek_error("EOF while parsing a value", ErrorCategory::Eof));
    if (*c != '-' && !(*c >= '0' && *c <= '9')) return tl::unexpected(p_.peek_invalid_type(int_name<I>()));
    // c still holds the byte seen before eat(), so a minus sign gives parse_integer positive
    // false.
    if (*c == '-') p_.eat();
    // A Number of float kind is refused by take_integer as the wrong type, for example `1.5` for
    // an i32.
    auto n = p_.parse_integer(*c != '-');
    if (!n) return tl::unexpected(n.error());
    Status r = take_integer(*n, out, p_.float_with_point());
    // The width fault from take_integer has no position; this places it after the number's bytes.
    if (!r) p_.fix_position(r.error());
    return r;
  }

  template <class F>
  Status read_seq(F&& element) {
    auto c = p_.parse_whitespace();
    if (!c) return tl::unexpected(p_.peek_error("EOF while parsing a value", ErrorCategory::Eof));
    if (*c != '[') return tl::unexpected(p_.peek_invalid_type("a sequence"));
    if (auto r = p_.enter(); !r) return r;
    p_.eat();
    Status result;
    bool first = true;
    for (std::size_t i = 0;; ++i) {
      auto more = p_.has_next_element(first);
      if (!more) {
        result = tl::unexpected(more.error());
        break;
      }
      if (!*more) break;
      if (auto r = tracked_index(i, element); !r) {
        result = r;
        break;
      }
    }
    p_.leave();
    auto closed = p_.end_seq();
    if (result && !closed) result = closed;
    if (!result) p_.fix_position(result.error());
    return result;
  }

  // Borrowed; the Parser must outlive the driver.
  Parser& p_;
};

// ---------------------------------------------------------------------------------------------
// From a parsed value. A json (sorted, one entry per key) stands for a parsed document; an
// ordered_json stands for entries kept in text order with repeats, as set aside for inner records.

template <class J>
std::string describe(const J& v, bool float_with_point) {
  // Gives the unexpected side of a wrong-kind fault in the same wording Number::describe uses for
  // numbers; any tree type not listed here is called bytes.
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return v.template get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.template get<std::uint64_t>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", v.template get<std::int64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", format_float(v.template get<double>(), float_with_point));
    case nlohmann::json::value_t::string:
      return "string " + text::debug_str(v.template get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

// Reads records from an already-built tree instead of text, and its faults carry neither position
// nor path. With ordered_json, object entries come in text order and may repeat a key, so repeats
// are reported as duplicate field; with json, each key comes once, in sorted order.
template <class J>
class ValueDriver {
 public:
  static constexpr bool kEntriesInOrder = std::is_same_v<J, nlohmann::ordered_json>;

  explicit ValueDriver(bool float_with_point = false) : float_with_point_(float_with_point) {}

  Status read_struct(const J& v, const TableDef& t, void* obj) {
    if (v.is_array() && !t.has_flatten) return visit_seq(v, t, obj);
    if (v.is_object()) {
      // Building a list of key and value pointers lets visit_map work on a whole object and on the
      // leftovers a flattened member is given.
      std::vector<std::pair<std::string_view, const J*>> entries;
      for (auto it = v.begin(); it != v.end(); ++it) entries.emplace_back(it.key(), &*it);
      return visit_map(entries, t, obj);
    }
    return tl::unexpected(data_error(invalid_type(describe(v, float_with_point_), struct_expected(t))));
  }

  Status visit_map(const std::vector<std::pair<std::string_view, const J*>>& entries, const TableDef& t,
                   void* obj) {
    std::vector<bool> seen(t.members.size(), false);
    J others = J::object();
    for (const auto& [key, value] : entries) {
      std::size_t found = t.members.size();
      for (std::size_t i = 0; i < t.members.size(); ++i) {
        if (t.members[i].kind != Kind::Flatten && t.members[i].key == key) {
          found = i;
          break;
        }
      }
      if (found < t.members.size()) {
        if (seen[found]) return tl::unexpected(data_error(duplicate_field(key)));
        seen[found] = true;
        const MemberDef& m = t.members[found];
        if (auto r = read_member(m, m.locate(obj), *value); !r) return r;
      } else if (t.has_flatten) {
        // ordered_json keeps repeats by appending; json assigns, and its keys are unique already.
        if constexpr (kEntriesInOrder) {
          others.template get_ref<typename J::object_t&>().emplace_back(std::string(key), *value);
        } else {
          others[std::string(key)] = *value;
        }
      }
    }
    for (std::size_t i = 0; i < t.members.size(); ++i) {
      const MemberDef& m = t.members[i];
      if (m.kind == Kind::Flatten) {
        std::vector<std::pair<std::string_view, const J*>> inner;
        for (const auto& [k, val] : others.template get_ref<const typename J::object_t&>()) {
          inner.emplace_back(k, &val);
        }
        // Recurses straight into visit_map, so leftovers are always matched by key. Any leftover
        // the flattened table does not claim is dropped, unless that table has a flattened member
        // of its own.
        if (auto r = visit_map(inner, m.nested(), m.locate(obj)); !r) return r;
      } else if (!seen[i] && m.presence == Presence::Required) {
        return tl::unexpected(data_error(missing_field(m.key)));
      }
    }
    return {};
  }

 private:
  // taken counts the elements matched to members. With two members and three elements,
  // ordered_json reports "invalid length 3, expected 2 elements in sequence" and json reports
  // "invalid length 3, expected fewer elements in array".
  Status visit_seq(const J& v, const TableDef& t, void* obj) {
    std::size_t taken = 0;
    for (std::size_t i = 0; i < t.members.size(); ++i) {
      const MemberDef& m = t.members[i];
      if (i >= v.size()) {
        if (m.presence == Presence::Defaulted) continue;
        return tl::unexpected(data_error(invalid_length_struct(i, t)));
      }
      ++taken;
      if (auto r = read_member(m, m.locate(obj), v[i]); !r) return r;
    }
    if (taken < v.size()) {
      if constexpr (kEntriesInOrder) {
        return tl::unexpected(data_error(fmt::format("invalid length {}, expected {} element{} in sequence",
                                                     v.size(), taken, taken == 1 ? "" : "s")));
      } else {
        return tl::unexpected(
            data_error(fmt::format("invalid length {}, expected fewer elements in array", v.size())));
      }
    }
    return {};
  }

  Status read_member(const MemberDef& m, void* storage, const J& v) {
    // Null leaves an optional untouched; for non-optional members, every kind but Flatten refuses
    // null below as the wrong type.
    if (m.presence == Presence::Optional && v.is_null()) return {};
    void* target = emplace_slot(m, storage);
    switch (m.kind) {
      case Kind::Text:
        return read_string(*static_cast<std::string*>(target), v);
      case Kind::Flag:
        if (!v.is_boolean())
          return tl::unexpected(data_error(invalid_type(describe(v, float_with_point_), "a boolean")));
        *static_cast<bool*>(target) = v.template get<bool>();
        return {};
      case Kind::I32:
        return read_int(*static_cast<std::int32_t*>(target), v);
      case Kind::I64:
        return read_int(*static_cast<std::int64_t*>(target), v);
      case Kind::U8:
        return read_int(*static_cast<std::uint8_t*>(target), v);
      case Kind::U32:
        return read_int(*static_cast<std::uint32_t*>(target), v);
      case Kind::U64:
        return read_int(*static_cast<std::uint64_t*>(target), v);
      case Kind::TextList: {
        if (!v.is_array())
          return tl::unexpected(data_error(invalid_type(describe(v, float_with_point_), "a sequence")));
        auto& list = *static_cast<std::vector<std::string>*>(target);
        for (const J& element : v) {
          if (auto r = read_string(list.emplace_back(), element); !r) return r;
        }
        return {};
      }
      case Kind::Record:
        return read_struct(v, m.nested(), target);
      case Kind::RecordList: {
        if (!v.is_array())
          return tl::unexpected(data_error(invalid_type(describe(v, float_with_point_), "a sequence")));
        const TableDef& inner = m.nested();
        for (const J& element : v) {
          if (auto r = read_struct(element, inner, inner.ops.push_back(target)); !r) return r;
        }
        return {};
      }
      case Kind::Flatten:
        break;
    }
    return {};
  }

  Status read_string(std::string& out, const J& v) {
    if (!v.is_string())
      return tl::unexpected(data_error(invalid_type(describe(v, float_with_point_), "a string")));
    out = v.template get_ref<const std::string&>();
    return {};
  }

  template <class I>
  Status read_int(I& out, const J& v) {
    Number n;
    // Non-negative integers become U64 however the tree stores them, so take_integer's I64 branch
    // sees only negatives. Example: -1 for a u8 is I64, fails -1 >= 0, and gives invalid value.
    if (v.is_number_unsigned()) {
      n.kind = Number::Kind::U64;
      n.u = v.template get<std::uint64_t>();
    } else if (v.is_number_integer()) {
      const auto i = v.template get<std::int64_t>();
      if (i >= 0) {
        n.kind = Number::Kind::U64;
        n.u = static_cast<std::uint64_t>(i);
      } else {
        n.kind = Number::Kind::I64;
        n.i = i;
      }
    } else if (v.is_number_float()) {
      n.kind = Number::Kind::F64;
      n.f = v.template get<double>();
    } else {
      // Strings, booleans, null and containers are wrong-type faults.
      return tl::unexpected(data_error(invalid_type(describe(v, float_with_point_), int_name<I>())));
    }
    return take_integer(n, out, float_with_point_);
  }

 private:
  bool float_with_point_ = false;
};

// ---------------------------------------------------------------------------------------------
// Writing.

void write_member(const MemberDef& m, const void* field, nlohmann::ordered_json& out);

// Turns one present field into JSON. Records go through write(), which makes out an object; record
// lists use the nested ops' size and element accessors. Flatten writes nothing here, because
// write() merges it into the parent.
void write_plain(const MemberDef& m, const void* f, nlohmann::ordered_json& out) {
  switch (m.kind) {
    case Kind::Text:
      out = *static_cast<const std::string*>(f);
      return;
    case Kind::Flag:
      out = *static_cast<const bool*>(f);
      return;
    case Kind::I32:
      out = *static_cast<const std::int32_t*>(f);
      return;
    case Kind::I64:
      out = *static_cast<const std::int64_t*>(f);
      return;
    case Kind::U8:
      out = *static_cast<const std::uint8_t*>(f);
      return;
    case Kind::U32:
      out = *static_cast<const std::uint32_t*>(f);
      return;
    case Kind::U64:
      out = *static_cast<const std::uint64_t*>(f);
      return;
    case Kind::TextList:
      out = *static_cast<const std::vector<std::string>*>(f);
      return;
    case Kind::Record:
      write(m.nested(), f, out);
      return;
    case Kind::RecordList: {
      const TableDef& inner = m.nested();
      // Starting from an empty array means an empty list is written as [] and not left as null.
      out = nlohmann::ordered_json::array();
      for (std::size_t i = 0, n = inner.ops.list_size(f); i < n; ++i) {
        write(inner, inner.ops.list_at(f, i), out.emplace_back());
      }
      return;
    }
    case Kind::Flatten:
      return;
  }
}

// An optional is unwrapped to a pointer to its value, or null when it is empty. An empty optional
// is written as JSON null rather than left out, and read_member takes null back as empty.
void write_member(const MemberDef& m, const void* field, nlohmann::ordered_json& out) {
  if (m.presence != Presence::Optional) {
    write_plain(m, field, out);
    return;
  }
  const void* inner = nullptr;
  switch (m.kind) {
    case Kind::Text: {
      const auto& o = *static_cast<const std::optional<std::string>*>(field);
      inner = o ? &*o : nullptr;
      break;
    }
    case Kind::Flag: {
      const auto& o = *static_cast<const std::optional<bool>*>(field);
      inner = o ? &*o : nullptr;
      break;
    }
    case Kind::I32: {
      const auto& o = *static_cast<const std::optional<std::int32_t>*>(field);
      inner = o ? &*o : nullptr;
      break;
    }
    case Kind::I64: {
      const auto& o = *static_cast<const std::optional<std::int64_t>*>(field);
      inner = o ? &*o : nullptr;
      break;
    }
    case Kind::U8: {
      const auto& o = *static_cast<const std::optional<std::uint8_t>*>(field);
      inner = o ? &*o : nullptr;
      break;
    }
    case Kind::U32: {
      const auto& o = *static_cast<const std::optional<std::uint32_t>*>(field);
      inner = o ? &*o : nullptr;
      break;
    }
    case Kind::U64: {
      const auto& o = *static_cast<const std::optional<std::uint64_t>*>(field);
      inner = o ? &*o : nullptr;
      break;
    }
    case Kind::TextList: {
      const auto& o = *static_cast<const std::optional<std::vector<std::string>>*>(field);
      inner = o ? &*o : nullptr;
      break;
    }
    case Kind::Record:
      inner = m.nested().ops.optional_get(field);
      break;
    case Kind::RecordList:
      inner = m.nested().ops.optional_list_get(field);
      break;
    case Kind::Flatten:
      break;
  }
  if (inner == nullptr) {
    out = nullptr;
  } else {
    write_plain(m, inner, out);
  }
}

// Flattened leftovers keep text order and repeats, so they are read with the ordered driver, using
// the text read's float wording.
Status read_inner(const nlohmann::ordered_json& entries, const TableDef& t, void* obj,
                  bool float_with_point) {
  return ValueDriver<nlohmann::ordered_json>(float_with_point).read_struct(entries, t, obj);
}

}  // namespace

// Without allow_trailing, only white space may follow the record. The final mark_path reaches
// faults raised outside any key or index, such as one from end().
Status read_text(std::string_view text, const TableDef& table, void* out, const ReadOptions& options) {
  Parser p(text, options.float_with_point);
  TextDriver driver(p);
  Status r = driver.read_struct(table, out);
  if (r && !options.allow_trailing) r = p.end();
  if (!r) p.mark_path(r.error());
  return r;
}

// Unlike read_text, this read always refuses trailing content.
Status read_string_list_text(std::string_view text, std::vector<std::string>& out) {
  Parser p(text);
  TextDriver driver(p);
  Status r = driver.read_string_list(out);
  if (r) r = p.end();
  if (!r) p.mark_path(r.error());
  return r;
}

// json objects hold each key once, so a duplicate field can arise here only through a flattened
// member's leftovers.
Status read_value(const nlohmann::json& value, const TableDef& table, void* out) {
  return ValueDriver<nlohmann::json>().read_struct(value, table, out);
}

// An ordered_json object may hold a repeated key, and it is reported as a duplicate field.
Status read_value(const nlohmann::ordered_json& value, const TableDef& table, void* out) {
  return ValueDriver<nlohmann::ordered_json>().read_struct(value, table, out);
}

// An existing object is kept, so a flattened member adds its keys beside the parent's. Members are
// written in table order, and ordered_json keeps that order in the output.
void write(const TableDef& table, const void* in, nlohmann::ordered_json& out) {
  if (!out.is_object()) out = nlohmann::ordered_json::object();
  void* record = const_cast<void*>(in);  // locate() serves reading too; nothing is changed here
  for (const MemberDef& m : table.members) {
    // A flattened record writes into the same out, so its keys join the parent object.
    if (m.kind == Kind::Flatten) {
      write(m.nested(), m.locate(record), out);
    } else {
      write_member(m, m.locate(record), out[std::string(m.key)]);
    }
  }
}

}  // namespace quorvelline::json::detail
