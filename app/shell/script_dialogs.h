#pragma once

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace quorvelline::shell {

// The page's alert, confirm, prompt and leave-page boxes as GTK dialogs of the window, titled with
// the application's name rather than WebKit's "JavaScript - <address>". Each is modal to `parent`
// and answered as WebKit's own would be: OK confirms (with the typed text for a prompt), Cancel and
// closing the box decline.
void use_app_script_dialogs(WebKitWebView* view, GtkWindow* parent);

}  // namespace quorvelline::shell
