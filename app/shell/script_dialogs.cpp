#include "app/shell/script_dialogs.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "app/config/app_config.h"

namespace quorvelline::shell {

namespace {

// One open box and the page's dialog it answers; freed with the box.
struct OpenDialog {
  WebKitScriptDialog* script = nullptr;
  GtkWidget* entry = nullptr;  // prompts only
  bool answered = false;
};

// GTK's own translations of the two buttons, in the desktop's language as WebKit's boxes are.
const char* ok_label() { return g_dgettext("gtk30", "_OK"); }
const char* cancel_label() { return g_dgettext("gtk30", "_Cancel"); }

void answer(OpenDialog& open, bool confirmed) {
  if (open.answered) return;
  open.answered = true;
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(open.script);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(open.script, confirmed ? TRUE : FALSE);
  } else if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && confirmed) {
    webkit_script_dialog_prompt_set_text(open.script, gtk_entry_get_text(GTK_ENTRY(open.entry)));
  }
  // A prompt left without a text answers null, as cancelling it does.
  webkit_script_dialog_close(open.script);
  webkit_script_dialog_unref(open.script);
}

void on_response(GtkDialog* box, gint response, gpointer data) {
  answer(*static_cast<OpenDialog*>(data), response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(box));
}

// A box destroyed unanswered (its window went) still lets the page go on.
void on_destroy(GtkWidget*, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  answer(*open, false);
  delete open;
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* script, gpointer parent) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
  const bool is_alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
  GtkWidget* box = gtk_message_dialog_new(
      GTK_WINDOW(parent), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      is_alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
      webkit_script_dialog_get_message(script));
  const std::string title(config::kProductName);
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  if (!is_alert) gtk_dialog_add_button(GTK_DIALOG(box), cancel_label(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(box), ok_label(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);

  auto* open = new OpenDialog{webkit_script_dialog_ref(script)};
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    open->entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(open->entry), webkit_script_dialog_prompt_get_default_text(script));
    gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))), open->entry,
                     FALSE, FALSE, 0);
    gtk_widget_show(open->entry);
  }
  g_signal_connect(box, "response", G_CALLBACK(on_response), open);
  g_signal_connect(box, "destroy", G_CALLBACK(on_destroy), open);
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ON_PARENT);
  // Shown without a nested main loop: the page waits for its answer, the rest of the app does not.
  gtk_window_present(GTK_WINDOW(box));
  return TRUE;
}

}  // namespace

void use_app_script_dialogs(WebKitWebView* view, GtkWindow* parent) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), parent);
}

}  // namespace quorvelline::shell
