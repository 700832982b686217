#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace quorvelline::shell {

// A restarting predecessor, as its successor finds it.
enum class Predecessor {
  None,     // this process was not started by a restart
  Ended,    // its lock, ports and database are free, unless a later start has taken them since
  Running,  // it has not ended within the wait (or cannot be waited for)
};

// First thing in the program: when a restarting predecessor handed over, waits until it has ended
// (so its instance lock, ports and database are free), then records the program's path and
// arguments for a later restart.
Predecessor begin_launch(int argc, char** argv);

// The program as it was started; an update replaces the file at this path.
const std::filesystem::path& launched_executable();

// Gives up the app's name on the session bus, starts the program again with the same arguments and ends this
// process with status 0; the new one waits for that end. A restart asked for from a visible window
// leaves out --minimized, so the new process shows its window too. `before_end` runs once the new
// process is started, just before this one ends. Returns only on failure, with its text.
std::string restart_process(bool window_visible, const std::function<void()>& before_end);

}  // namespace quorvelline::shell
