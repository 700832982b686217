#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace quorvelline::commands {

// Where commands run, away from the window's thread: one serial command thread for the
// synchronous commands, in the order they arrive, and a pool for the asynchronous ones.
class CommandRuntime {
 public:
  explicit CommandRuntime(std::size_t pool_threads = 4);
  ~CommandRuntime();  // waits for the work already handed in
  CommandRuntime(const CommandRuntime&) = delete;
  CommandRuntime& operator=(const CommandRuntime&) = delete;

  void post_serial(std::function<void()> work);
  void spawn(std::function<void()> task);

 private:
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

}  // namespace quorvelline::commands
