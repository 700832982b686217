#!/usr/bin/env bash
# Installs every system and npm dependency on a Debian 12 machine. Idempotent and
# non-interactive; a second run with everything present takes about a second.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export DEBIAN_FRONTEND=noninteractive

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Packages from bookworm itself.
main_pkgs=(
  build-essential cmake ninja-build pkg-config git ccache
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev nlohmann-json3-dev libexpected-dev libicu-dev libspdlog-dev libfmt-dev
  libcurl4-openssl-dev
  libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-bin libglib2.0-bin
  libgumbo-dev libbrotli-dev libsodium-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libdbusmenu-glib-dev libnotify-dev
  xvfb xauth chromium fonts-noto-cjk fonts-noto-color-emoji python3-dbusmock python3-dbus iproute2 util-linux
  librsvg2-bin libarchive-dev desktop-file-utils openssl dpkg-dev file
  nodejs
  clang-14 libclang-rt-14-dev  # the fuzz preset: clang with libFuzzer and the sanitizer runtimes
)
# SQLCipher 4.6 lives in bookworm-backports; bookworm's own 3.4 writes the wrong format.
backport_pkgs=(libsqlcipher-dev sqlcipher)

missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

sqlcipher_ok() {
  pkg-config --exists sqlcipher 2>/dev/null && [ "$(dpkg-query -W -f='${Version}' libsqlcipher-dev 2>/dev/null | cut -d. -f1)" -ge 4 ]
}

# The address of the Debian mirror that apt already uses for bookworm itself, from one-line
# (.list) or deb822 (.sources) entries; empty when there is none.
debian_mirror() {
  local f
  {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      awk '$1 == "deb" {
        i = 2
        if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) == "bookworm") print $i
      }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'BEGIN { RS = ""; FS = "\n" }
      {
        types = ""; uris = ""; suites = ""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^Types:/) types = " " substr($i, 7) " "
          if ($i ~ /^URIs:/) uris = substr($i, 6)
          if ($i ~ /^Suites:/) suites = " " substr($i, 8) " "
        }
        gsub(/[ \t]+/, " ", types); gsub(/[ \t]+/, " ", suites)
        if (types ~ / deb / && suites ~ / bookworm /) { split(uris, u, " "); print u[1] }
      }' "$f"
    done
  } | head -n 1
}

need_main=$(missing "${main_pkgs[@]}")
need_bp=$(missing "${backport_pkgs[@]}")
if [ -n "$need_main" ] || [ -n "$need_bp" ] || ! sqlcipher_ok; then
  if ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    mirror=$(debian_mirror)
    if [ -z "$mirror" ]; then
      echo "No Debian bookworm mirror is configured in /etc/apt/sources.list or /etc/apt/sources.list.d/;" \
        "add one, or a bookworm-backports line, and run this script again" >&2
      exit 1
    fi
    echo "deb $mirror bookworm-backports main" | $SUDO tee /etc/apt/sources.list.d/bookworm-backports.list >/dev/null
  fi
  apt_opts=(-y -q -o DPkg::Lock::Timeout=600 --no-install-recommends)
  $SUDO apt-get -q -o DPkg::Lock::Timeout=600 update
  # shellcheck disable=SC2086
  [ -z "$need_main" ] || $SUDO apt-get install "${apt_opts[@]}" $need_main
  $SUDO apt-get install "${apt_opts[@]}" -t bookworm-backports "${backport_pkgs[@]}"
fi

# The web UI's build tools need at least the Node.js version its package file names.
node_needed=$(sed -n 's/.*"node": *">= *\([0-9.]*\)".*/\1/p' "$here/frontend/package.json" | head -n 1)
node_found=$(node --version 2>/dev/null | sed 's/^v//' || true)
if [ -z "$node_found" ] || ! command -v npm >/dev/null 2>&1; then
  echo "Node.js ${node_needed:-20} or newer with npm is needed to build the web UI, and none is installed" >&2
  exit 1
fi
if [ -n "$node_needed" ] && ! dpkg --compare-versions "$node_found" ge "$node_needed"; then
  echo "The web UI needs Node.js $node_needed or newer; this machine has $node_found. Install a newer" \
    "Node.js (with npm) and run this script again." >&2
  exit 1
fi

# Front-end packages, only when the lock file changed since the last install.
if [ -f "$here/frontend/package-lock.json" ]; then
  stamp="$here/frontend/node_modules/.install-stamp"
  sum=$(sha256sum "$here/frontend/package-lock.json" | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$sum" ]; then
    (cd "$here/frontend" && npm ci --no-audit --no-fund)
    echo "$sum" >"$stamp"
  fi
fi
echo "dependencies ready"
