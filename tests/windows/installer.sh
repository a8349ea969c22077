#!/bin/bash
# The setup program as users meet it, under wine on a private X server, in a
# wine prefix of the test's own (a copy of the prepared one, so that what it
# installs and registers stays here). A silent install; its files, its
# Start-menu shortcut and its Uninstall key; the clock started as the
# shortcut starts it, with its settings under %LOCALAPPDATA%\varnello\ and
# nothing written beside it; a second launch that brings it forward; and a
# silent uninstall that leaves no trace but the settings. Then the same for
# a user whose profile folder, and an install folder, are named outside the
# code page, and for an install folder of 240 characters. Setup and
# uninstall with the installed clock running, and a reinstall after an
# install into a folder of the user's choice. Also the sizes of the zip and
# the setup program.
# Usage: installer.sh SETUP ZIP LINUX_BINARY REPO_ROOT HELPERS
# (HELPERS: the folder of foreground.exe)
set -u
setup=$1
zip=$2
linux_bin=$3
root=$4
helpers=$5
. "$root/tests/support/lib.sh"
. "$root/tests/windows/clock.sh"
[ -n "${WINEPREFIX:-}" ] || fail "WINEPREFIX names no prepared wine prefix"

# What people download stays small.
zip_bytes=$(stat -c %s "$zip")
setup_bytes=$(stat -c %s "$setup")
echo "sizes: zip $zip_bytes bytes, setup program $setup_bytes bytes"
[ "$zip_bytes" -lt 10000000 ] || fail "the zip is over 10 MB"
[ "$setup_bytes" -lt 8000000 ] || fail "the setup program is over 8 MB"

work=$(mktemp -d)
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
cp -a "$WINEPREFIX" "$work/prefix" || fail "cannot copy the wine prefix"
export WINEPREFIX=$work/prefix
cmake -E chdir "$work" cmake -E tar xf "$zip" || fail "cannot unpack $zip"
packed=$work/varnello
expected=$( (cd "$packed" && find . -type f && echo ./installed && echo ./uninstall.exe) | LC_ALL=C sort)
size_kb=$((($(find "$packed" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }') + 1023) / 1024))
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\io.github.varnello.Varnello'

# A Windows path as a path here.
here() { winepath -u "$1" 2>/dev/null; }

# The id of a window whose whole title is $1 and whose id is not $2, once
# the window manager maps it.
titled() {
    local wid
    for _ in $(seq 200); do
        wid=$(wmctrl -l | awk -v t="$1" -v not="${2:-}" '{ w = $1; $1 = $2 = $3 = ""; sub(/^ +/, "") }
            $0 == t && w != not { print w; exit }')
        [ -n "$wid" ] && echo "$wid" && return 0
        sleep 0.05
    done
    return 1
}

# Each file of folder $1 with its checksum.
contents() { (cd "$1" && find . -type f -exec sha256sum {} + | LC_ALL=C sort -k2); }

# The value $1 of the Uninstall key, as UTF-8 (reg's own output is in the
# console's code page).
key_value() {
    wine reg export "$key" "$work/key.reg" /y >/dev/null 2>&1 || return 1
    iconv -f UTF-16 -t UTF-8 "$work/key.reg" | tr -d '\r' |
        awk -v name="\"$1\"" -F= '$1 == name { sub(/^[^=]*=/, ""); print }' | sed 's/\\\\/\\/g'
}

# xcalc takes the focus from the clock, which must then be behind it.
cover() {
    focus "$calc" || fail "xcalc did not take the focus"
    [ "$(xdotool getactivewindow)" != "$(($1))" ] || fail "the clock kept the focus"
}

# The caption of the window Windows has in the foreground.
foreground() { wine "$helpers/foreground.exe" | tr -d '\r'; }

# Waits up to some seconds for the clock to be Windows's foreground window.
in_foreground() {
    for _ in $(seq 20); do
        [ "$(foreground)" = "$title" ] && return 0
        sleep 0.1
    done
    return 1
}

# Waits up to a second for window $1 to be the active one on the X display,
# mapped and on top.
comes_forward() {
    for _ in $(seq 100); do
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$(($1))" ] &&
            xwininfo -id "$1" | grep -q "Map State: IsViewable" &&
            [ "$(($(xprop -root _NET_CLIENT_LIST_STACKING | awk '{ print $NF }')))" = "$(($1))" ] && return 0
        sleep 0.01
    done
    return 1
}

# One user's round. $1: the user (and so the profile folder), $2: the
# install folder, empty for the default one.
round() {
    local user=$1 folder=$2
    # wine names the profile folder after the user; a profile of another
    # name is the prepared one copied, as a renamed profile would be.
    local users=$WINEPREFIX/drive_c/users
    [ -d "$users/$user" ] || cp -a "$users/$first_user" "$users/$user" || fail "cannot make the profile $user"
    export USER=$user LOGNAME=$user
    wineserver -k 2>/dev/null
    wineserver -w
    local profile=C:\\users\\$user
    local programs=${folder:-$profile\\AppData\\Local\\Programs\\VARNELLO}
    local lnk="$(here "$profile")/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/VARNELLO.lnk"
    local state
    state=$(here "$profile")/AppData/Local/varnello
    rm -rf "$state"
    old_settings "$state/SAVE_DATA"

    wine "$setup" /S ${folder:+"/D=$folder"} || fail "$user: the silent install failed"
    local installed
    installed=$(here "$programs")
    [ "$(cd "$installed" && find . -type f | LC_ALL=C sort)" = "$expected" ] ||
        fail "$user: $programs holds $(cd "$installed" && find . -type f)"
    diff -r "$packed" "$installed" | grep -v "^Only in $installed: \(installed\|uninstall.exe\)$" &&
        fail "$user: the installed files differ from the zip's"

    [ -f "$lnk" ] || fail "$user: no Start-menu shortcut"
    local shortcut
    shortcut=$(python3 "$root/tests/windows/lnk.py" "$lnk")
    [ "$shortcut" = "$(printf '%s\n' "$programs\\varnello.exe" "$programs" "$programs\\varnello.exe,0")" ] ||
        fail "$user: the shortcut holds target, folder and icon $shortcut"

    local name value
    while read -r name value; do
        [ "$(key_value "$name")" = "$value" ] || fail "$user: $name in the Uninstall key is $(key_value "$name")"
    done <<EOF
DisplayName "VARNELLO"
DisplayVersion "1.01"
DisplayIcon "$programs\\varnello.exe,0"
Publisher "The VARNELLO developers"
UninstallString "\\"$programs\\uninstall.exe\\""
EstimatedSize dword:$(printf %08x $size_kb)
EOF

    # Started as the shortcut starts it.
    local before
    before=$(cd "$installed" && find . | LC_ALL=C sort)
    (cd "$(here "$programs")" && exec wine "$programs\\varnello.exe") &
    local first=$!
    local wid
    wid=$(clock_window) || fail "$user: no window appeared"
    wait_drawn "$wid" || fail "$user: the window shows no picture"
    same_picture "$wid" "$linux_bin" "$state/SAVE_DATA" "$work/$user"
    echo "$user: pixels that differ from the Linux build outside the texts: $differ"
    [ "$differ" = 0 ] || fail "$user: the picture differs from the Linux build's in $differ pixels"
    [ -z "${VARNELLO_SHOTS:-}" ] || cp "$work/$user/windows.png" "$VARNELLO_SHOTS/installed-$user.png"
    set_alarm_0730_siren "$wid" "$state/SAVE_DATA"
    saved_0730_siren "$state/SAVE_DATA"
    [ "$(cd "$installed" && find . | LC_ALL=C sort)" = "$before" ] || fail "$user: the clock wrote beside itself"

    # A second launch, here from elsewhere, ends with -1 and makes the first
    # copy the foreground window, minimised or covered. wine 8 does not pass
    # a foreground window on to the window manager unless it maps it anew,
    # as it does a minimised one: only then does the X display follow.
    local how
    for how in minimised covered; do
        cover "$wid"
        [ $how = minimised ] && xdotool windowminimize --sync "$wid"
        [ "$(foreground)" != "$title" ] || fail "$user: the $how clock is in the foreground already"
        (cd "$work" && exec wine "$programs\\varnello.exe") &
        wait_exit $! 30 || fail "$user: the second copy did not end"
        [ "$exit_status" = 255 ] || fail "$user: the second copy exited with $exit_status"
        in_foreground || fail "$user: the $how clock did not come to the foreground"
        [ $how = covered ] || comes_forward "$wid" || fail "$user: the $how clock did not come forward on the display"
        [ "$(clock_windows)" = 1 ] || fail "$user: two windows"
    done
    # While the clock runs, neither the setup program nor the uninstaller
    # changes anything, and both say so in their exit codes. The uninstaller
    # runs in place to give its own (plainly it goes on from a copy of
    # itself and returns 0 at once).
    local sums
    sums=$(contents "$installed")
    wine "$setup" /S && fail "$user: the install over a running clock gave 0"
    [ "$(contents "$installed")" = "$sums" ] || fail "$user: the install over a running clock changed files"
    wine "$programs\\uninstall.exe" /S "_?=$programs" && fail "$user: the uninstall of a running clock gave 0"
    [ "$(contents "$installed")" = "$sums" ] || fail "$user: the uninstall of a running clock changed files"
    [ -f "$lnk" ] && [ "$(key_value DisplayName)" = '"VARNELLO"' ] ||
        fail "$user: the uninstall of a running clock took the shortcut or the key"
    kill -0 $first && [ "$(clock_windows)" = 1 ] || fail "$user: the clock did not run on"

    if [ -z "$folder" ]; then
        # Shown, the setup program asks for the clock to be closed before it
        # shows its pages, and goes on when asked again once it is.
        wine "$setup" &
        local shown=$! box page
        box=$(titled "VARNELLO Setup") || fail "$user: the setup program asked nothing"
        [ "$(contents "$installed")" = "$sums" ] || fail "$user: the asking setup program changed files"
        wmctrl -ic "$wid"
        wait_exit $first 30 && [ "$exit_status" = 0 ] || fail "$user: the clock did not end with 0 when closed"
        focus "$box" && xdotool key Return || fail "$user: cannot answer the setup program"
        page=$(titled "VARNELLO Setup" "$box") || fail "$user: the setup program did not go on"
        # Install, then Close once it is done.
        for _ in $(seq 60); do
            [ -e /proc/$shown ] || break
            focus "$page" && xdotool key Return
            sleep 0.5
        done
        wait_exit $shown 30 || fail "$user: the shown setup program did not end"
        [ "$exit_status" = 0 ] || fail "$user: the shown setup program gave $exit_status"
        [ "$(contents "$installed")" = "$sums" ] || fail "$user: the shown install changed files"
    else
        wmctrl -ic "$wid"
        wait_exit $first 30 && [ "$exit_status" = 0 ] || fail "$user: the clock did not end with 0 when closed"
    fi

    # Closed, it is installed again over itself, with no folder given: in
    # the folder of the first install, which the Uninstall key still names.
    wine "$setup" /S || fail "$user: the install over a closed clock failed"
    [ "$(contents "$installed")" = "$sums" ] || fail "$user: the install over itself changed files"
    [ "$(key_value InstallLocation)" = "\"$programs\"" ] ||
        fail "$user: the Uninstall key names $(key_value InstallLocation)"
    [ -z "$folder" ] || [ ! -e "$(here "$profile")/AppData/Local/Programs/VARNELLO" ] ||
        fail "$user: a second copy went into the default folder"

    # The uninstaller goes on from a copy of itself and returns at once.
    wine "$programs\\uninstall.exe" /S || fail "$user: the silent uninstall failed"
    for _ in $(seq 300); do
        [ -e "$installed" ] || break
        sleep 0.1
    done
    [ -e "$installed" ] && fail "$user: $programs is left with $(cd "$installed" && find .)"
    [ -e "$lnk" ] && fail "$user: the shortcut is left"
    wine reg query "$key" >/dev/null 2>&1 && fail "$user: the Uninstall key is left"
    saved_0730_siren "$state/SAVE_DATA"
    echo "$user: install, start, save, second launch and uninstall passed"
}

xcalc -geometry +300+200 2>/dev/null &
calc=$(window_titled Calculator) || fail "xcalc did not appear"
first_user=$(ls "$WINEPREFIX/drive_c/users" | grep -vx Public | head -n1)
round "$first_user" ""
round テスト 'C:\Programs\Ωmega'
# Past MAX_PATH with the pictures' paths, as Windows allows a program that
# declares so in its manifest and opens its files by wide calls.
grep -q '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' \
    "$packed/varnello.exe" || fail "varnello.exe's manifest does not declare long paths"
narrow=$(x86_64-w64-mingw32-objdump -p "$packed/varnello.exe" |
    grep -owE '(CreateFileA|CreateDirectoryA|GetFileAttributesA|MoveFileExA|DeleteFileA|SetCurrentDirectoryA|fopen|_open)')
[ -z "$narrow" ] || fail "varnello.exe opens files by narrow calls: $narrow"
long='C:\V'$(printf 'long%.0s' $(seq 59))
[ ${#long} = 240 ] || fail "the long folder has ${#long} characters"
round "$first_user" "$long"
echo "installer checks passed"
