#pragma once

// The system's file, folder and save choosers for the commands, shown modal to the main window.

#include <memory>
#include <thread>

#include "app/commands/state.h"

typedef struct _GtkWindow GtkWindow;

namespace quorvelline::shell {

// Each call comes from a command worker: it hands the chooser to the GTK main thread and waits
// there until the user closes it. Called on the GTK thread itself it would wait for itself, so it
// logs and answers no path instead.
class GtkDialogs : public commands::Dialogs {
 public:
  // Made on the GTK main thread. `parent` must outlive the dialogs; null shows the choosers
  // without a parent.
  explicit GtkDialogs(GtkWindow* parent);

  std::optional<std::filesystem::path> pick_folder(const commands::ChooserOptions& options) override;
  std::optional<std::filesystem::path> pick_file(const commands::ChooserOptions& options) override;
  std::optional<std::filesystem::path> save_file(const commands::ChooserOptions& options) override;

 private:
  std::optional<std::filesystem::path> run(int action, const commands::ChooserOptions& options);

  GtkWindow* parent_;
  std::thread::id gtk_thread_;
};

std::shared_ptr<commands::Dialogs> make_gtk_dialogs(GtkWindow* parent);

}  // namespace quorvelline::shell
