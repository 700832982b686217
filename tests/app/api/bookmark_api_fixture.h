#pragma once

// The in-process API server with helpers to fill and inspect its database for the bookmark, tag and
// statistics endpoints.

#include <stdlib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/api/api_server_fixture.h"

namespace quorvelline::testing {

class BookmarkApiFixture : public ApiServerFixture {
 protected:
  void SetUp() override {
    ApiServerFixture::SetUp();
    // Keeps the store's creation traces out of the real data directory.
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    auto def = call("GET", "/api/spaces/default");
    ASSERT_EQ(def.status, 200) << def.body;
    space_ = nlohmann::json::parse(def.body)["id"];
  }

  static std::string error_body(std::string_view code, std::string_view message) {
    return nlohmann::json{{"code", code}, {"message", message}}.dump();
  }

  // POST /api/bookmarks that must succeed; answers the created row.
  nlohmann::json create(const nlohmann::json& body) {
    auto res = call("POST", "/api/bookmarks", body.dump());
    EXPECT_EQ(res.status, 201) << res.body;
    return res.status == 201 ? parse(res) : nlohmann::json();
  }
  std::string folder(std::string title, std::optional<std::string> parent = std::nullopt) {
    nlohmann::json body{{"title", title}, {"isFolder", true}};
    if (parent) body["parentId"] = *parent;
    return create(body).value("id", "");
  }
  std::string bookmark(std::string title, std::optional<std::string> parent = std::nullopt,
                       std::vector<std::string> tags = {}) {
    nlohmann::json body{{"title", title}, {"url", "https://example.com/" + title}, {"isFolder", false}};
    if (parent) body["parentId"] = *parent;
    if (!tags.empty()) body["tags"] = tags;
    return create(body).value("id", "");
  }

  // A request whose answer may take long on a busy machine.
  RawResponse slow_call(std::string_view method, std::string_view target, std::string_view body = {}) {
    std::vector<std::string> headers = {"X-API-Token: " + token_};
    if (!body.empty()) headers.push_back("Content-Type: application/json");
    client_->send_raw(make_request(method, target, port_, headers, body));
    return client_->read_response(false, 120'000);
  }

  void sql(const std::string& script) {
    auto r = db_->with([&](store::Connection& db) { return db.execute_batch(script); });
    ASSERT_TRUE(r) << r.error().message;
  }
  std::int64_t count(const std::string& query) {
    auto n = db_->with([&](store::Connection& db) { return db.query_value<std::int64_t>(query); });
    EXPECT_TRUE(n) << n.error().message;
    return n ? *n : -1;
  }

  void poison() {
    try {
      db_->with([](store::Connection&) -> Result<void> { throw std::runtime_error("holder failed"); });
    } catch (const std::runtime_error&) {
    }
  }

  // The ids of an array answer, in order.
  static std::vector<std::string> ids(const nlohmann::json& list) {
    std::vector<std::string> out;
    for (const auto& item : list) out.push_back(item["id"]);
    return out;
  }

  std::string space_;
};

}  // namespace quorvelline::testing
