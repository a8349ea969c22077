#!/bin/bash
# `cmake --install` into a prefix of its own, moved elsewhere afterwards as a
# packager or a user may: the layout, the validators' word on the desktop
# entry, the AppStream data and the manual page, one application id
# throughout, and then the clock as users start it (users.sh).
# Usage: prefix.sh BUILD_DIR APP_ID   (as root, on an X display with a WM)
set -u
build=$1
app_id=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/lib.sh"
needs_root "to start the clock as other users"

work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/first" >"$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"
mv "$work/first" "$work/moved"
prefix=$work/moved

expected="bin/varnello
bin/varnello-wake
share/applications/$app_id.desktop
share/doc/varnello/changelog.gz
share/doc/varnello/copyright
share/icons/hicolor/128x128/apps/$app_id.png
share/icons/hicolor/256x256/apps/$app_id.png
share/icons/hicolor/32x32/apps/$app_id.png
share/icons/hicolor/48x48/apps/$app_id.png
share/icons/hicolor/64x64/apps/$app_id.png
share/icons/hicolor/scalable/apps/$app_id.svg
share/man/man1/varnello.1.gz
share/metainfo/$app_id.metainfo.xml
$(cd "$here/../.." && ls -d IMAGE/* IMAGE_2X/* SOUND/* | sed 's|^|share/varnello/|')"
got=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$(LC_ALL=C sort <<<"$expected")" ] || fail "the install holds:
$got"
for size in 32 48 64 128 256; do
    [ "$(identify -format %wx%h "$prefix/share/icons/hicolor/${size}x$size/apps/$app_id.png")" = "${size}x$size" ] ||
        fail "the ${size}x$size icon has another size"
done

entry=$prefix/share/applications/$app_id.desktop
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
desktop-file-validate "$entry" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/varnello.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page: $warnings"
man -l "$prefix/share/man/man1/varnello.1.gz" 2>/dev/null | col -b >"$work/man.txt"
for section in NAME SYNOPSIS DESCRIPTION KEYS FILES ENVIRONMENT "EXIT STATUS"; do
    grep -q "^$section\$" "$work/man.txt" || fail "the manual page has no $section"
done

[ "$(sed -n 's/^Icon=//p' "$entry")" = "$app_id" ] || fail "the entry's icon is not $app_id"
[ "$(sed -n 's/^StartupWMClass=//p' "$entry")" = "$app_id" ] || fail "the entry's window class is not $app_id"
grep -q "<id>$app_id</id>" "$metainfo" || fail "the AppStream id is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" || fail "AppStream launches another entry"
grep -q "<release version=\"$("$prefix/bin/varnello" --version | cut -d' ' -f2)\"" "$metainfo" ||
    fail "AppStream's release is not the program's version"

# Nothing gave the helper its capability here.
bash "$here/users.sh" "$prefix" "$app_id" none || exit 1

echo "prefix checks passed"
