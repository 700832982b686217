/*
 * Runs command work on two Boost.Asio thread pools held behind a pimpl. One pool has a single
 * thread, so posted synchronous commands run one at a time in posting order. The other runs
 * asynchronous tasks concurrently.
 */
#include "app/commands/runtime.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace quorvelline::commands {

struct CommandRuntime::Pools {
  // serial has exactly one thread; tasks gets the count the constructor already raised to at least
  // 1.
  explicit Pools(std::size_t n) : serial(1), tasks(n) {}
  boost::asio::thread_pool serial;
  boost::asio::thread_pool tasks;
};

CommandRuntime::CommandRuntime(std::size_t pool_threads)
    : pools_(std::make_unique<Pools>(pool_threads == 0 ? 1 : pool_threads)) {}

CommandRuntime::~CommandRuntime() {
  // join blocks until the queued work has finished, so destruction waits for pending commands; the
  // serial pool is drained before the task pool.
  pools_->serial.join();
  pools_->tasks.join();
}

void CommandRuntime::post_serial(std::function<void()> work) {
  boost::asio::post(pools_->serial, std::move(work));
}

void CommandRuntime::spawn(std::function<void()> task) { boost::asio::post(pools_->tasks, std::move(task)); }

}  // namespace quorvelline::commands
