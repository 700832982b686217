#pragma once

#include <functional>

namespace quorvelline::shell {

// GTK and WebKit are used on the main thread only, while its loop runs. Work for them from another
// thread, or from before the loop runs, is queued on the main context and done by its loop; once the
// loop has ended it is never done.
void post_to_main_loop(std::function<void()> work);

// Does the work at once when called from the running main loop, else queues it as above.
void run_on_main_loop(std::function<void()> work);

}  // namespace quorvelline::shell
