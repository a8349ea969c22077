#!/bin/bash
# The Windows build on a monitor of 192 dpi, as a private copy of the wine
# prefix set to LogPixels 192 gives it: a client area of twice the size
# whose picture, halved, is the Linux build's at 96 dpi outside the texts.
# Usage: dense.sh ZIP LINUX_BINARY REPO_ROOT   (on a screen of 1600x1200)
set -u
zip=$1
linux_bin=$2
root=$3
. "$root/tests/support/lib.sh"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" SDL_AUDIODRIVER=dummy
[ -f "${WINEPREFIX:-}/system.reg" ] || fail "WINEPREFIX names no prepared wine prefix"

work=$(mktemp -d)
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
# The shared prefix stays as it is; the setting goes into a copy, whose
# wine server is this test's own, on this display.
cp -a "$WINEPREFIX" "$work/prefix" || fail "cannot copy the wine prefix"
export WINEPREFIX=$work/prefix
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null 2>&1 ||
    fail "wine reg add LogPixels"

cmake -E chdir "$work" cmake -E tar xf "$zip" || fail "cannot unpack $zip"
app=$work/varnello
mkdir "$app/SAVE_DATA"
printf 06 >"$app/SAVE_DATA/hour.txt"
printf 29 >"$app/SAVE_DATA/minutes.txt"
printf 0 >"$app/SAVE_DATA/alarm_sound_no.txt"
linux=$work/linux
mkdir "$linux"
ln -s "$root/IMAGE" "$linux/IMAGE"
ln -s "$root/SOUND" "$linux/SOUND"
cp -r "$app/SAVE_DATA" "$linux/"

(cd "$app" && exec wine varnello.exe) &
windows=$!
wid=$(window_titled VARNELLO) || fail "no window appeared"
geometry=$(xwininfo -id "$wid" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$geometry" = 1280x960 ] || fail "client area is $geometry at 192 dpi"
wait_drawn "$wid" || fail "the window shows no picture"

# The Linux build in the same minute, with the same settings, at 96 dpi.
for attempt in 1 2 3; do
    minute=$(date +%H%M)
    import -window "$wid" "$work/windows.png"
    (cd "$linux" && exec "$linux_bin") 2>/dev/null &
    linux_pid=$!
    linux_wid=$(window_of $linux_pid) || fail "the Linux build showed no window"
    wait_drawn "$linux_wid" || fail "the Linux build shows no picture"
    import -window "$linux_wid" "$work/linux.png"
    kill $linux_pid
    wait $linux_pid 2>/dev/null
    [ "$(date +%H%M)" = "$minute" ] && break
done
[ -z "${VARNELLO_SHOTS:-}" ] || cp "$work/windows.png" "$work/linux.png" "$VARNELLO_SHOTS/"
python3 "$root/tests/support/dense.py" compare "$work/windows.png" "$work/linux.png" ||
    fail "the picture at 192 dpi, halved, is not the Linux build's at 96 dpi"

wmctrl -ic "$wid"
wait_exit $windows 30 || fail "the program did not end after its window was closed"
[ "$exit_status" = 0 ] || fail "closing the window gave $exit_status"
echo "Windows dense screen checks passed"
