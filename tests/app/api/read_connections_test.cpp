// The GET routes read on connections of their own: a long read (a whole tree of a large library) holds
// up neither the page's other reads nor writes, writes still go one at a time, and a read after a write
// sees it.

#include <future>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "tests/app/api/bookmark_api_fixture.h"

namespace quorvelline::api {
namespace {

class ReadConnections : public testing::BookmarkApiFixture {
 protected:
  ReadConnections() { readers_ = 2; }
};

TEST_F(ReadConnections, ALongReadHoldsUpNeitherSmallReadsNorWrites) {
  bookmark("before", std::nullopt, {"kept"});
  std::promise<void> inside, release;
  std::shared_future<void> released = release.get_future().share();
  std::thread long_read([&] {
    auto r = db_->read([&](store::Connection&) -> Result<void> {
      inside.set_value();
      released.wait();
      return {};
    });
    EXPECT_TRUE(r);
  });
  inside.get_future().wait();

  // With one reader held and the writer busy, the page's first reads still answer.
  auto writer = db_->lock();
  ASSERT_TRUE(writer);
  std::optional<store::DbGuard> held(std::move(*writer));
  for (const char* target : {"/api/spaces", "/api/bookmarks/tags", "/api/bookmarks/stats",
                             "/api/folders/root/children", "/api/bookmarks/tree?folders_only=true"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(call("GET", target).status, 200);
  }

  // A write waits for the writer: sent now, it is not stored while the writer is held.
  testing::RawClient other(port_);
  const std::string body = R"({"title":"after","url":"https://after.example/","isFolder":false})";
  other.send_raw(testing::make_request("POST", "/api/bookmarks", port_,
                                       {"X-API-Token: " + token_, "Content-Type: application/json"}, body));
  EXPECT_EQ(ids(parse(call("GET", "/api/bookmarks"))).size(), 1u);
  held.reset();
  auto created = other.read_response(false, 60'000);
  ASSERT_EQ(created.status, 201) << created.body;
  // The next read sees the write.
  auto listed = parse(call("GET", "/api/bookmarks"));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["title"], "after");
  EXPECT_EQ(parse(call("GET", "/api/bookmarks/stats"))["totalBookmarks"], 2);

  release.set_value();
  long_read.join();
}

}  // namespace
}  // namespace quorvelline::api
