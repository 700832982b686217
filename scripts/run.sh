#!/usr/bin/env bash
# Installs what is missing, builds a release and starts the desktop application. Without a display
# it runs the application on a virtual one; the web UI is then used from a browser tab.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

app="$here/build/release/bin/quorvelline_app"
url="http://127.0.0.1:19528/"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    exec "$app" "$@"
  fi
  # Without a session bus GLib would start a stray one; give the app a bus of its own.
  exec dbus-run-session -- "$app" "$@"
fi

echo "No display found: starting Quorvelline on a virtual display."
echo "Open the web UI in a browser at $url (Ctrl-C stops the application)."
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$app" "$@"
