#!/usr/bin/env bash
# The installed tree of `cmake --install`, its desktop entry, and the Debian package of the same tree.
# Usage: install_package_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/qv-package-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

tree='bin/quorvelline_app
bin/quorvelline_native_host
share/applications/com.quorvelline.app.desktop
share/icons/hicolor/128x128/apps/com.quorvelline.app.png
share/icons/hicolor/256x256/apps/com.quorvelline.app.png
share/icons/hicolor/32x32/apps/com.quorvelline.app.png
share/icons/hicolor/512x512/apps/com.quorvelline.app.png
share/icons/hicolor/scalable/apps/com.quorvelline.app.svg'

cmake --install "$build" --prefix "$work/prefix" >/dev/null
got=$(cd "$work/prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$tree" ] || fail "installed tree differs:"$'\n'"$got"
[ -x "$work/prefix/bin/quorvelline_app" ] && [ -x "$work/prefix/bin/quorvelline_native_host" ] || fail "programs not executable"

entry="$work/prefix/share/applications/com.quorvelline.app.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
for line in 'Name=Quorvelline' 'Comment=AI-Powered Local Bookmark Manager' 'Icon=com.quorvelline.app' \
            'Exec=quorvelline_app' 'Categories=Utility;' 'Type=Application'; do
  grep -qxF "$line" "$entry" || fail "desktop entry lacks $line"
done
for size in 32 128 256 512; do
  file "$work/prefix/share/icons/hicolor/${size}x${size}/apps/com.quorvelline.app.png" | grep -q "${size} x ${size}" ||
    fail "icon of ${size}x${size} has another size"
done

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/pkg/*.deb)
[ "$(basename "$deb")" = "quorvelline-app_1.9.5_$(dpkg --print-architecture).deb" ] || fail "package named $(basename "$deb")"
listed=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./usr/||' | LC_ALL=C sort)
[ "$listed" = "$tree" ] || fail "package lists another tree:"$'\n'"$listed"
[ "$(dpkg-deb -f "$deb" Package)" = "quorvelline-app" ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "1.9.5" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libsqlcipher1 libsodium23 libarchive13 libcurl4; do
  case "$depends" in *"$lib"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done
echo "install tree, desktop entry and package are right"
