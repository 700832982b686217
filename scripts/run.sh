#!/usr/bin/env bash
# Installs what is missing, builds a release and starts the desktop application.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

app="$here/build/release/app/quorvelline_app"
if [ -x "$app" ]; then
  exec "$app" "$@"
fi
echo "The desktop application is not built yet; the core library and its tests are." >&2
echo "Run scripts/test.sh to run what exists." >&2
exit 1
