#pragma once

// Records read from JSON by one member table each. A table names the record and lists its members
// (key and field); the field's C++ type gives the kind and whether it is required:
//   std::string, bool, std::int32_t, std::int64_t, std::uint8_t, std::uint32_t, std::uint64_t,
//   std::vector<std::string>, another record R (with a RecordTraits<R>), std::vector<R>;
//   std::optional<X> of any of these is optional (absent and null both leave it empty).
// The same table reads the record from text (faults carry line, column and path) and from an
// already parsed value (faults carry the message alone), and writes the record back out.
//
//   const json::RecordTable<CreateSpaceRequest>& json::RecordTraits<CreateSpaceRequest>::table() {
//     static const json::RecordTable<CreateSpaceRequest> t{
//         "CreateSpaceRequest",
//         {json::member("name", &CreateSpaceRequest::name), json::member("icon", &CreateSpaceRequest::icon),
//          json::member("color", &CreateSpaceRequest::color)}};
//     return t;
//   }
//   auto from_body = json::read_text<CreateSpaceRequest>(R"({"name":"Work"})");
//   auto from_arg = json::read_value<CreateSpaceRequest>(args["request"]);

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json/reader.h"

namespace quorvelline::json {

template <class T>
class RecordTable;

// Specialise for each record with a member table:
//   template <> struct RecordTraits<R> { static const RecordTable<R>& table(); };
template <class T>
struct RecordTraits;

struct ReadOptions {
  // Leave whatever follows the record's value unread (HTTP bodies); otherwise only white space may follow.
  bool allow_trailing = false;
  // Name an integral float as `3.0` rather than `3`: the wording HTTP clients see in 422 bodies.
  bool float_with_point = false;
};

namespace detail {

using Status = tl::expected<void, ReadError>;

enum class Kind : std::uint8_t { Text, Flag, I32, I64, U8, U32, U64, TextList, Record, RecordList, Flatten };
enum class Presence : std::uint8_t { Required, Optional, Defaulted };

struct TableDef;

struct MemberDef {
  std::string_view key;
  Kind kind = Kind::Text;
  Presence presence = Presence::Required;
  // From the record to the field (X or std::optional<X>).
  std::function<void*(void*)> locate;
  // The inner record's table, looked up on use so that a record may hold lists of itself.
  const TableDef& (*nested)() = nullptr;
};

// What the drivers need to build and walk an inner record of a type they do not know.
struct RecordOps {
  void* (*emplace_optional)(void*);
  void* (*push_back)(void*);
  void* (*emplace_optional_list)(void*);
  const void* (*optional_get)(const void*);
  const void* (*optional_list_get)(const void*);
  std::size_t (*list_size)(const void*);
  const void* (*list_at)(const void*, std::size_t);
};

struct TableDef {
  std::string name;
  std::vector<MemberDef> members;
  RecordOps ops{};
  bool has_flatten = false;
};

template <class R>
RecordOps make_ops() {
  return RecordOps{
      [](void* o) -> void* { return &static_cast<std::optional<R>*>(o)->emplace(); },
      [](void* v) -> void* { return &static_cast<std::vector<R>*>(v)->emplace_back(); },
      [](void* o) -> void* { return &static_cast<std::optional<std::vector<R>>*>(o)->emplace(); },
      [](const void* o) -> const void* {
        const auto* opt = static_cast<const std::optional<R>*>(o);
        return opt->has_value() ? &**opt : nullptr;
      },
      [](const void* o) -> const void* {
        const auto* opt = static_cast<const std::optional<std::vector<R>>*>(o);
        return opt->has_value() ? &**opt : nullptr;
      },
      [](const void* v) -> std::size_t { return static_cast<const std::vector<R>*>(v)->size(); },
      [](const void* v, std::size_t i) -> const void* {
        return &(*static_cast<const std::vector<R>*>(v))[i];
      },
  };
}

template <class R>
const TableDef& table_def_of() {
  return RecordTraits<R>::table().def();
}

template <class X>
struct IsOptional : std::false_type {};
template <class X>
struct IsOptional<std::optional<X>> : std::true_type {
  using type = X;
};
template <class X>
struct IsVector : std::false_type {};
template <class X>
struct IsVector<std::vector<X>> : std::true_type {
  using type = X;
};

template <class X>
void set_kind(MemberDef& d) {
  if constexpr (std::is_same_v<X, std::string>) {
    d.kind = Kind::Text;
  } else if constexpr (std::is_same_v<X, bool>) {
    d.kind = Kind::Flag;
  } else if constexpr (std::is_same_v<X, std::int32_t>) {
    d.kind = Kind::I32;
  } else if constexpr (std::is_same_v<X, std::int64_t>) {
    d.kind = Kind::I64;
  } else if constexpr (std::is_same_v<X, std::uint8_t>) {
    d.kind = Kind::U8;
  } else if constexpr (std::is_same_v<X, std::uint32_t>) {
    d.kind = Kind::U32;
  } else if constexpr (std::is_same_v<X, std::uint64_t>) {
    d.kind = Kind::U64;
  } else if constexpr (std::is_same_v<X, std::vector<std::string>>) {
    d.kind = Kind::TextList;
  } else if constexpr (IsVector<X>::value) {
    d.kind = Kind::RecordList;
    d.nested = &table_def_of<typename IsVector<X>::type>;
  } else {
    static_assert(std::is_class_v<X>, "member type has no JSON kind");
    d.kind = Kind::Record;
    d.nested = &table_def_of<X>;
  }
}

template <class T, class M>
MemberDef make_member(std::string_view key, M T::*field, bool defaulted) {
  MemberDef d;
  d.key = key;
  d.locate = [field](void* record) -> void* { return &(static_cast<T*>(record)->*field); };
  if constexpr (IsOptional<M>::value) {
    set_kind<typename IsOptional<M>::type>(d);
    d.presence = Presence::Optional;
  } else {
    set_kind<M>(d);
    d.presence = defaulted ? Presence::Defaulted : Presence::Required;
  }
  return d;
}

Status read_text(std::string_view text, const TableDef& table, void* out, const ReadOptions& options);
Status read_string_list_text(std::string_view text, std::vector<std::string>& out);
Status read_value(const nlohmann::json& value, const TableDef& table, void* out);
Status read_value(const nlohmann::ordered_json& value, const TableDef& table, void* out);
void write(const TableDef& table, const void* in, nlohmann::ordered_json& out);

}  // namespace detail

template <class T>
struct Member {
  detail::MemberDef def;
};

// A member by key: required unless the field is a std::optional.
template <class T, class M>
Member<T> member(std::string_view key, M T::*field) {
  return {detail::make_member(key, field, false)};
}

// A member that keeps the field's default when absent; when present it must hold a value (null fails).
template <class T, class M>
Member<T> defaulted(std::string_view key, M T::*field) {
  return {detail::make_member(key, field, true)};
}

// An inner record whose members stand beside the record's own in the same object. It is built after the
// object's closing brace, from the entries the record does not name; its faults carry that position and
// no path. Such a record has no array form.
template <class T, class R>
Member<T> flatten(R T::*field) {
  detail::MemberDef d;
  d.kind = detail::Kind::Flatten;
  d.locate = [field](void* record) -> void* { return &(static_cast<T*>(record)->*field); };
  d.nested = &detail::table_def_of<R>;
  return {std::move(d)};
}

template <class T>
class RecordTable {
 public:
  // `name` is the record's name in faults ("expected struct <name>").
  RecordTable(std::string name, std::initializer_list<Member<T>> members) {
    def_.name = std::move(name);
    for (const Member<T>& m : members) {
      if (m.def.kind == detail::Kind::Flatten) def_.has_flatten = true;
      def_.members.push_back(m.def);
    }
    def_.ops = detail::make_ops<T>();
  }
  const detail::TableDef& def() const { return def_; }

 private:
  detail::TableDef def_;
};

// Reads the record from text: an object, or an array holding every member in table order.
template <class T>
ReadResult<T> read_text(std::string_view text, const RecordTable<T>& table, const ReadOptions& options = {}) {
  T out{};
  if (auto r = detail::read_text(text, table.def(), &out, options); !r) return tl::unexpected(r.error());
  return out;
}
template <class T>
ReadResult<T> read_text(std::string_view text, const ReadOptions& options = {}) {
  return read_text(text, RecordTraits<T>::table(), options);
}

// Reads text holding exactly one JSON array of strings, with only white space around it; faults as for
// records (an entry of another kind gives "invalid type: ..., expected a string at line L column C").
inline ReadResult<std::vector<std::string>> read_string_list_text(std::string_view text) {
  std::vector<std::string> out;
  if (auto r = detail::read_string_list_text(text, out); !r) return tl::unexpected(r.error());
  return out;
}

// Reads the record from a parsed value. A json object is walked in key order; an ordered_json object
// in its own order, and a key given twice there is refused.
template <class T>
ReadResult<T> read_value(const nlohmann::json& value, const RecordTable<T>& table) {
  T out{};
  if (auto r = detail::read_value(value, table.def(), &out); !r) return tl::unexpected(r.error());
  return out;
}
template <class T>
ReadResult<T> read_value(const nlohmann::json& value) {
  return read_value(value, RecordTraits<T>::table());
}
template <class T>
ReadResult<T> read_value(const nlohmann::ordered_json& value, const RecordTable<T>& table) {
  T out{};
  if (auto r = detail::read_value(value, table.def(), &out); !r) return tl::unexpected(r.error());
  return out;
}
template <class T>
ReadResult<T> read_value(const nlohmann::ordered_json& value) {
  return read_value(value, RecordTraits<T>::table());
}

// Writes the record as an object with its members in table order; an absent optional member as null.
template <class T>
void write_record(const T& record, nlohmann::ordered_json& out, const RecordTable<T>& table) {
  detail::write(table.def(), &record, out);
}
template <class T>
void write_record(const T& record, nlohmann::ordered_json& out) {
  write_record(record, out, RecordTraits<T>::table());
}

}  // namespace quorvelline::json
