#!/usr/bin/env bash
# The installed tree of `cmake --install` as the README gives it, its desktop entry, the Debian
# package and the update archive of the same tree.
# Usage: install_package_test.sh BUILD_DIR VERSION (VERSION: the project's, which both packages carry)
set -euo pipefail
build=$1
version=$2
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
entry_path=share/applications/com.quorvelline.app.desktop
arch=$(dpkg --print-architecture)

# The user install of the README: a folder of its own, stripped programs.
prefix="$work/opt/quorvelline"
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
got=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$tree" ] || fail "installed tree differs:"$'\n'"$got"
for program in quorvelline_app quorvelline_native_host; do
  [ -x "$prefix/bin/$program" ] || fail "$program not executable"
  file -b "$prefix/bin/$program" | grep -q ', stripped' || fail "$program is not stripped: $(file -b "$prefix/bin/$program")"
done

# A menu reads the entry linked into ~/.local/share/applications, knowing nothing of the prefix: it
# names the program and the icon by absolute path, and the window class the program's windows have.
entry="$prefix/$entry_path"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
for line in 'Name=Quorvelline' 'Comment=AI-Powered Local Bookmark Manager' 'Categories=Utility;' 'Type=Application' \
            "Exec=\"$prefix/bin/quorvelline_app\"" "Icon=$prefix/share/icons/hicolor/scalable/apps/com.quorvelline.app.svg" \
            'StartupWMClass=Quorvelline_app'; do
  grep -qxF "$line" "$entry" || fail "desktop entry lacks $line:"$'\n'"$(cat "$entry")"
done
# A folder whose name the Exec key must quote: ", `, $ and \ behind a backslash, % doubled (alone it
# starts a field code), then every backslash doubled as in any string value. (CMake installs into no
# folder with a backslash in its name; the updater's tests take that one.)
odd="$work/my apps 100%f \$HOME \"q\" \`c\`"
cmake --install "$build" --prefix "$odd" >/dev/null
quoted=$(printf '%s' "$odd/bin/quorvelline_app" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g' | sed -e 's/\\/\\\\/g')
grep -qxF "Exec=\"$quoted\"" "$odd/$entry_path" || fail "the entry in $odd lacks Exec=\"$quoted\":"$'\n'"$(cat "$odd/$entry_path")"
desktop-file-validate "$odd/$entry_path" || fail "desktop-file-validate refused the entry in $odd"
for size in 32 128 256 512; do
  file "$prefix/share/icons/hicolor/${size}x${size}/apps/com.quorvelline.app.png" | grep -q "${size} x ${size}" ||
    fail "icon of ${size}x${size} has another size"
done

# The Debian package: the same tree under /usr, named by the system's icon theme.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/pkg/*.deb)
[ "$(basename "$deb")" = "quorvelline-app_${version}_$arch.deb" ] || fail "package named $(basename "$deb")"
# Only the package carries the copyright file Debian asks for: a user's folder holds the bare tree,
# which an update replaces whole.
listed=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./usr/||' | LC_ALL=C sort)
deb_tree=$(printf '%s\n%s' "$tree" share/doc/quorvelline-app/copyright | LC_ALL=C sort)
[ "$listed" = "$deb_tree" ] || fail "package lists another tree:"$'\n'"$listed"
[ "$(dpkg-deb -c "$deb" | awk '$6 == "./usr/share/doc/quorvelline-app/copyright" {print $1}')" = "-rw-r--r--" ] ||
  fail "the copyright file is not readable by all"
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/quorvelline-app/copyright)
for part in 'Quorvelline (Debian package quorvelline-app)' 'Copyright: the Quorvelline authors.' \
            '- nlohmann/json (C++ JSON library, built in): MIT, Copyright 20' '  react 19.' '-- react 19.' \
            'Copyright (c) Meta Platforms, Inc. and affiliates.'; do
  grep -qF -- "$part" <<<"$copyright" || fail "the copyright file lacks '$part'"
done
# The description: the summary line, then a long description, each line of it led by a blank.
description=$(dpkg-deb -f "$deb" Description)
[ "$(head -n 1 <<<"$description")" = "AI-Powered Local Bookmark Manager" ] || fail "description summary: $description"
[ "$(tail -n +2 <<<"$description" | grep -c '^ [^ ]')" -ge 3 ] || fail "no long description:"$'\n'"$description"
[ "$(awk 'length > 80' <<<"$description")" = "" ] || fail "description lines longer than 80 characters"
[ "$(dpkg-deb -f "$deb" Package)" = "quorvelline-app" ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ "$maintainer" =~ ^[^\<\>@]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\>$ ]] || fail "Maintainer is not 'Name <email>': $maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in ca-certificates libwebkit2gtk-4.1-0 libgtk-3-0 'libsqlcipher1 (>= 4.5.2)' libsodium23 libarchive13 libcurl4; do
  case "$depends" in *"$dependency"*) ;; *) fail "Depends lacks $dependency: $depends" ;; esac
done
deb_entry=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/$entry_path")
for line in 'Exec="/usr/bin/quorvelline_app"' 'Icon=com.quorvelline.app' 'StartupWMClass=Quorvelline_app'; do
  grep -qxF "$line" <<<"$deb_entry" || fail "the package's desktop entry lacks $line"
done

# The update archive: the tree itself at the top, named for its platform; the updater writes the
# install folder's paths into its entry.
cpack -G TGZ --config "$build/CPackConfig.cmake" -B "$work/tgz" >"$work/cpack-tgz.log" 2>&1 || { cat "$work/cpack-tgz.log"; fail "cpack TGZ failed"; }
archive=$(ls "$work"/tgz/*.tar.gz)
[ "$(basename "$archive")" = "quorvelline-$version-linux-$(uname -m).tar.gz" ] || fail "archive named $(basename "$archive")"
listed=$(tar -tzf "$archive" | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort)
[ "$listed" = "$tree" ] || fail "archive lists another tree:"$'\n'"$listed"
grep -qxF 'Exec=quorvelline_app' <<<"$(tar -xzOf "$archive" "$entry_path")" || fail "the archive's entry names a path"
echo "install tree, desktop entry, package and update archive are right"
