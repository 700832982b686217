#include "app/shell/main_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quorvelline::shell {
namespace {

// Runs the main context until nothing is pending.
void run_pending() {
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

// Work for the window from a worker, while no loop runs (before it starts, or once it has ended), is
// never done on the worker: the main loop does it, on its own thread, once it runs.
TEST(MainLoop, WorkFromAnotherThreadIsDoneOnlyByTheRunningMainLoop) {
  run_pending();
  const std::thread::id main_thread = std::this_thread::get_id();
  std::vector<std::thread::id> done_on;
  std::thread worker([&] {
    post_to_main_loop([&] { done_on.push_back(std::this_thread::get_id()); });
    run_on_main_loop([&] { done_on.push_back(std::this_thread::get_id()); });
  });
  worker.join();
  EXPECT_TRUE(done_on.empty());

  run_pending();
  EXPECT_EQ(done_on, (std::vector<std::thread::id>{main_thread, main_thread}));
}

// From the running loop itself, run_on_main_loop does the work at once; post_to_main_loop leaves it
// for a later turn.
TEST(MainLoop, OnTheRunningLoopWorkIsDoneAtOnceOrOnALaterTurn) {
  run_pending();
  std::vector<int> order;
  post_to_main_loop([&] {
    run_on_main_loop([&] { order.push_back(1); });
    post_to_main_loop([&] { order.push_back(3); });
    order.push_back(2);
  });
  run_pending();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace quorvelline::shell
