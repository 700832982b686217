/*
 * Checks parse_value, which returns an nlohmann value or an error carrying a category, line and
 * column. The tests cover number kinds and their edges, repeated keys, float forms, exact fault
 * messages and the nesting limit. fault() turns any result into one string, so expected messages
 * can be compared directly.
 */
#include "core/json/reader.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvelline::json {
namespace {

// Returns accepted on success, otherwise the error's text including its position.
std::string fault(std::string_view text) {
  auto r = parse_value(text);
  return r ? "accepted" : r.error().to_string();
}

TEST(ParseValue, ValuesAndNumberKinds) {
  // Surrounding whitespace is accepted, the surrogate-pair escape decodes to one code point, and
  // dump prints keys sorted.
  auto v = parse_value(R"( {"b":[1,-2,1.5,true,null],"a":"x\u00e9\ud83d\ude00"} )");
  ASSERT_TRUE(v) << v.error().to_string();
  EXPECT_EQ(v->dump(), R"({"a":"xé😀","b":[1,-2,1.5,true,null]})");
  // A non-negative integer becomes unsigned, a negative one signed, and anything with a fraction
  // becomes a float.
  EXPECT_TRUE((*v)["b"][0].is_number_unsigned());
  EXPECT_TRUE((*v)["b"][1].is_number_integer());
  EXPECT_TRUE((*v)["b"][2].is_number_float());
}

// The later value replaces the earlier one even when its type differs.
TEST(ParseValue, RepeatedKeysKeepTheLaterValue) {
  auto v = parse_value(R"({"a":1,"a":{"x":2}})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->dump(), R"({"a":{"x":2}})");
}

TEST(ParseValue, IntegerEdges) {
  // INT64_MIN and UINT64_MAX are the integer bounds; one beyond either becomes a float instead of
  // an error.
  auto min = parse_value("-9223372036854775808");
  ASSERT_TRUE(min);
  EXPECT_TRUE(min->is_number_integer());
  EXPECT_EQ(min->get<std::int64_t>(), INT64_MIN);

  auto max = parse_value("18446744073709551615");
  ASSERT_TRUE(max);
  EXPECT_EQ(max->get<std::uint64_t>(), UINT64_MAX);

  // Past 64 bits, and below i64, and -0: floats.
  auto big = parse_value("18446744073709551616");
  ASSERT_TRUE(big);
  EXPECT_TRUE(big->is_number_float());
  EXPECT_DOUBLE_EQ(big->get<double>(), 18446744073709551616.0);
  auto low = parse_value("-9223372036854775809");
  ASSERT_TRUE(low);
  EXPECT_TRUE(low->is_number_float());
  auto negzero = parse_value("-0");
  ASSERT_TRUE(negzero);
  EXPECT_TRUE(negzero->is_number_float());
  EXPECT_TRUE(std::signbit(negzero->get<double>()));
}

TEST(ParseValue, FloatForms) {
  // 1e-400 underflows to zero rather than failing, and a zero mantissa with a huge exponent stays
  // zero, while 1e400 below is out of range.
  for (auto [text, want] : std::initializer_list<std::pair<const char*, double>>{
           {"0.1", 0.1}, {"1e3", 1000.0}, {"2.5E-3", 0.0025}, {"1e-400", 0.0}, {"0e999999999999", 0.0}}) {
    auto v = parse_value(text);
    ASSERT_TRUE(v) << text;
    EXPECT_DOUBLE_EQ(v->get<double>(), want) << text;
  }
}

TEST(ParseValue, Faults) {
  struct Row {
    const char* text;
    const char* want;
  };
  // A column is counted from 1 at the offending byte. A position just after a newline is reported
  // as column 0 of the next line.
  for (const Row& row : std::initializer_list<Row>{
           {"1.", "EOF while parsing a value at line 1 column 2"},
           {"1.a", "invalid number at line 1 column 3"},
           {"-a", "invalid number at line 1 column 2"},
           {"1e400", "number out of range at line 1 column 5"},
           {"1e99999999999", "number out of range at line 1 column 12"},
           {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
           {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
           {R"("\ud800\n")", "unexpected end of hex escape at line 1 column 9"},
           {R"("\ud800)", "EOF while parsing a string at line 1 column 7"},
           {R"("\u12g4")", "invalid escape at line 1 column 7"},
           {"\"a\xff\"", "invalid unicode code point at line 1 column 4"},
           {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
           {"[1,\n2,\n", "EOF while parsing a value at line 3 column 0"},
           {"[\"a\"\n x]", "expected `,` or `]` at line 2 column 2"},
           {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
           {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
           {"truex", "trailing characters at line 1 column 5"},
           {"fals", "EOF while parsing a value at line 1 column 4"},
           {"}", "expected value at line 1 column 1"},
       }) {
    EXPECT_EQ(fault(row.text), row.want) << row.text;
  }
}

// 127 nested arrays parse, so the limit is 128 combined levels: 100 arrays, 27 more and an object
// reach 128 and fail at column 128. The 64-plus-64 case fails earlier, at column 66, where the
// second brace stands in place of a key.
TEST(ParseValue, DepthLimit) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(fault(ok), "accepted");
  const std::string deep = std::string(64, '[') + std::string(64, '{');
  EXPECT_EQ(fault(deep), "key must be a string at line 1 column 66");
  const std::string mixed = std::string(100, '[') + std::string(28, '{');
  EXPECT_EQ(fault(mixed.substr(0, 100) + std::string(27, '[') + "{\"a\":1}"),
            "recursion limit exceeded at line 1 column 128");
}

TEST(ParseValue, ErrorCategories) {
  EXPECT_EQ(parse_value("[").error().category, ErrorCategory::Eof);
  EXPECT_EQ(parse_value("[1,]").error().category, ErrorCategory::Syntax);
  EXPECT_FALSE(parse_value("x").error().is_data());
  EXPECT_EQ(parse_value("").error().line, 1u);
}

}  // namespace
}  // namespace quorvelline::json
