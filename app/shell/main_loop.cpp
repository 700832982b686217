#include "app/shell/main_loop.h"

#include <glib.h>

#include <utility>

namespace quorvelline::shell {

void post_to_main_loop(std::function<void()> work) {
  // An idle source rather than g_main_context_invoke: that runs the work right away, on the calling
  // thread, whenever no thread owns the context (before the loop starts and after it has ended).
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void run_on_main_loop(std::function<void()> work) {
  if (g_main_context_is_owner(g_main_context_default())) {
    work();
  } else {
    post_to_main_loop(std::move(work));
  }
}

}  // namespace quorvelline::shell
