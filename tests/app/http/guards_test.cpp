/*
 * Tests the API-token middleware and the mapping from error codes to HTTP statuses.
 * auth_middleware returns nothing to let a request through, or a 401 JSON response to refuse it.
 * ApiError picks its status from the exact code string.
 */
#include "app/http/guards.h"

#include <gtest/gtest.h>

#include "app/http/api_error.h"

namespace quorvelline::http {
namespace {

TEST(TokenGuard, ComparesTheFirstHeaderValueExactly) {
  const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  // The first two members of ApiState are left null; only the shared token is supplied.
  ApiState state{nullptr, nullptr, std::make_shared<const std::string>(token)};
  struct Case {
    std::vector<Header> headers;
    bool passes;
  };
  // Header names match regardless of case, but only the first X-API-Token header counts. Its value
  // must equal the token exactly: no trimming of spaces or tabs, no case folding, and the same
  // length. The token sent in other headers is not accepted.
  const std::vector<Case> cases = {
      {{{"X-API-Token", token}}, true},
      {{{"x-api-token", token}}, true},
      {{{"X-Api-Token", token}, {"X-API-Token", "other"}}, true},
      {{{"X-API-Token", "other"}, {"X-API-Token", token}}, false},
      {{{"X-API-Token", token + " "}}, false},
      {{{"X-API-Token", " " + token}}, false},
      {{{"X-API-Token", token + "\t"}}, false},
      {{{"X-API-Token", token.substr(0, 63)}}, false},
      {{{"X-API-Token", "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef"}}, false},
      {{{"X-API-Token", token.substr(0, 63) + "\x7F"}}, false},
      {{{"X-API-Token", ""}}, false},
      {{{"Authorization", "Bearer " + token}}, false},
      {{{"Cookie", "x-api-token=" + token}}, false},
      {{}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    RequestHead head{"GET", "/api/spaces", cases[i].headers};
    auto refused = auth_middleware(state, head);
    EXPECT_EQ(!refused.has_value(), cases[i].passes);
    if (refused) {
      EXPECT_EQ(refused->status, 401);
      EXPECT_EQ(refused->header("content-type").value_or(""), "application/json");
      EXPECT_EQ(refused->body, R"({"code":"UNAUTHORIZED","message":"Invalid or missing API token"})");
    }
  }
}

// A length mismatch compares unequal, and two empty strings compare equal.
TEST(TokenGuard, ConstantTimeCompareIsStillAnEqualityTest) {
  EXPECT_TRUE(token_equals("abc", "abc"));
  EXPECT_FALSE(token_equals("abc", "abd"));
  EXPECT_FALSE(token_equals("abc", "ab"));
  EXPECT_TRUE(token_equals("", ""));
}

TEST(ApiErrorMapping, StatusByExactCode) {
  // Only the exact upper-case codes map to 400 or 404. Every other string, including case variants
  // and the empty string, falls to 500.
  const std::vector<std::pair<std::string, int>> cases = {
      {"VALIDATION_ERROR", 400}, {"NOT_FOUND", 404},        {"DATABASE_ERROR", 500},
      {"not_found", 500},        {"Validation_Error", 500}, {"", 500},
  };
  for (const auto& [code, status] : cases) EXPECT_EQ((ApiError{code, "m"}.status()), status) << code;
  // The message passes through into the JSON body as raw UTF-8, without escaping.
  Response r = ApiError::from(AppError::not_found("空间不存在")).to_response();
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.header("content-type").value_or(""), "application/json");
  EXPECT_EQ(r.body, R"({"code":"NOT_FOUND","message":"空间不存在"})");
}

}  // namespace
}  // namespace quorvelline::http
