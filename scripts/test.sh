#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (unit, keyring, e2e, browser).
# Extra arguments go to ctest, e.g. scripts/test.sh -L unit
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

bash scripts/install-deps.sh
preset=${QV_PRESET:-debug}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

jobs=$(nproc 2>/dev/null || echo 2)
# Tests get their own home and data directories, a private D-Bus session with an unlocked
# keyring, and a virtual display; nothing of the user's is touched.
scratch=$(mktemp -d /tmp/quorvelline-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/.local/share" \
  XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache" \
  XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

ctest_args=(--preset "$preset" -j "$jobs" "$@")
xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash -c '
  printf %s ci-pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  gdbus wait --session --timeout 10 org.freedesktop.secrets >/dev/null 2>&1 || echo "warning: no Secret Service" >&2
  exec ctest "$@"
' ctest "${ctest_args[@]}"
