/*
 * Shows GTK native file choosers for command worker threads and hands the chosen path back to
 * them. A worker calls one of the three pick or save methods, which all go through run. run builds
 * a shared Request, queues show_chooser on the default main context and blocks on the request's
 * future. show_chooser builds and shows the modal dialog on the main thread. on_response then
 * fulfils the promise, drops the dialog and frees the heap copy of the shared pointer that
 * travelled through GLib.
 */
#include "app/shell/dialogs.h"

#include <gtk/gtk.h>

#include <future>
#include <string>

#include "core/log/logging.h"

namespace quorvelline::shell {

namespace {

auto dialogs_log() { return log::logger("quorvelline_app_lib::dialogs"); }

// One chooser's round trip between the waiting worker and the main thread.
struct Request {
  GtkWindow* parent = nullptr;
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  commands::ChooserOptions options;
  std::promise<std::optional<std::filesystem::path>> answer;
};

// Both threads hold the request, so neither frees it under the other.
using Shared = std::shared_ptr<Request>;

// Runs on the main thread when the chooser closes. Any response other than accept, such as cancel
// or closing the dialog, answers nullopt. The heap Shared made in run is deleted only after
// set_value, so the request stays alive through the worker's wait.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* held = static_cast<Shared*>(data);
  Request* request = held->get();
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  request->answer.set_value(std::move(chosen));
  // Releases the reference that gtk_file_chooser_native_new gave show_chooser.
  g_object_unref(dialog);
  delete held;
}

// Idle callback on the main thread; returning G_SOURCE_REMOVE makes it run once. It passes the
// same heap Shared on to the response handler, which becomes its owner.
gboolean show_chooser(gpointer data) {
  Request* request = static_cast<Shared*>(data)->get();
  const commands::ChooserOptions& o = request->options;
  // An empty title is passed as null rather than as an empty string.
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      o.title.empty() ? nullptr : o.title.c_str(), request->parent, request->action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  for (const commands::FileFilter& f : o.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // Each extension becomes a glob: for example, extension png gives the pattern *.png.
    for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  // Only save dialogs confirm overwriting and take a suggested name; open and folder choosers
  // ignore file_name.
  if (request->action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    if (!o.file_name.empty()) gtk_file_chooser_set_current_name(fc, o.file_name.c_str());
  }
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), data);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  return G_SOURCE_REMOVE;
}

}  // namespace

GtkDialogs::GtkDialogs(GtkWindow* parent) : parent_(parent), gtk_thread_(std::this_thread::get_id()) {}

std::optional<std::filesystem::path> GtkDialogs::run(int action, const commands::ChooserOptions& options) {
  // Either check detects the GTK thread: the thread id recorded at construction, or ownership of
  // the default context. Blocking here would stall the very loop that must show the chooser, so
  // the call would never return.
  if (std::this_thread::get_id() == gtk_thread_ || g_main_context_is_owner(g_main_context_default())) {
    dialogs_log()->error("A file chooser was asked for on the window's own thread; answering no path");
    return std::nullopt;
  }
  auto request =
      std::make_shared<Request>(Request{parent_, static_cast<GtkFileChooserAction>(action), options, {}});
  auto answer = request->answer.get_future();
  // Queued rather than invoked: the worker must never run GTK itself, even when no loop owns the
  // context yet.
  g_idle_add_full(G_PRIORITY_DEFAULT, show_chooser, new Shared(request), nullptr);
  // Blocks until on_response sets the value; if the main loop never runs the queued source, this
  // wait does not end.
  return answer.get();
}

std::optional<std::filesystem::path> GtkDialogs::pick_folder(const commands::ChooserOptions& options) {
  return run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, options);
}

std::optional<std::filesystem::path> GtkDialogs::pick_file(const commands::ChooserOptions& options) {
  return run(GTK_FILE_CHOOSER_ACTION_OPEN, options);
}

std::optional<std::filesystem::path> GtkDialogs::save_file(const commands::ChooserOptions& options) {
  return run(GTK_FILE_CHOOSER_ACTION_SAVE, options);
}

std::shared_ptr<commands::Dialogs> make_gtk_dialogs(GtkWindow* parent) {
  return std::make_shared<GtkDialogs>(parent);
}

}  // namespace quorvelline::shell
