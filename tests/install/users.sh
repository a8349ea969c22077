#!/bin/bash
# The installed clock as two users start it from the desktop entry: each
# from a scratch home as the working directory, with the Exec line of the
# entry. The art shows, the window's class is the entry's StartupWMClass,
# Enter saves in the user's own state folder, nothing appears where the
# clock was started, each user keeps their own settings, and the install
# itself is not written to. Runs as root on an X display with a window
# manager; the users are uids without a password entry. An install whose
# helper lacks the capability to wake the machine (WAKE given as "none")
# says so in one line each time the alarm is armed, and only that.
# Usage: users.sh PREFIX APP_ID [WAKE]
set -u
prefix=$1
app_id=$2
wake=${3:-}
. "$(dirname "$0")/../support/lib.sh"

entry=$prefix/share/applications/$app_id.desktop
[ -f "$entry" ] || fail "no desktop entry $entry"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -n "$exec_line" ] || fail "the desktop entry has no Exec line"
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
wood=$prefix/share/varnello/IMAGE/wood1.jpg

work=$(mktemp -d)
chmod 755 "$work"
marker=$work/marker
touch "$marker"
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

# One pixel as "R G B", of a picture file or the window's screenshot.
pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'; }
near() {
    read -r r1 g1 b1 <<<"$1"
    read -r r2 g2 b2 <<<"$2"
    for d in $((r1 - r2)) $((g1 - g2)) $((b1 - b2)); do
        [ "${d#-}" -le 12 ] || return 1
    done
}

# Starts the Exec line as uid $1 with home $2 as the working directory and the
# environment settings that follow; sets pid and wid.
start() {
    local uid=$1 home=$2
    shift 2
    cd "$home" || fail "no home $home"
    account_homes "$work/passwd.$uid" "$uid" "$home"
    # shellcheck disable=SC2086
    "${with_homes[@]}" setpriv --reuid="$uid" --regid="$uid" --clear-groups \
        env -i DISPLAY="$DISPLAY" DBUS_SESSION_BUS_ADDRESS=disabled: HOME="$home" PATH="$prefix/bin:/usr/bin:/bin" SDL_AUDIODRIVER=dummy "$@" \
        $exec_line 2>"$work/stderr.$uid" &
    pid=$!
    cd "$work" || exit 1
    wid=$(window_of $pid) || fail "uid $uid: no window appeared: $(cat "$work/stderr.$uid")"
}

# Takes the line that a clock which cannot wake the machine says, once,
# from what uid $1 said.
unwake() {
    [ "$wake" = none ] || return 0
    [ "$(grep -c "cannot wake the machine" "$work/stderr.$1")" -le 1 ] ||
        fail "uid $1 said more than once that it cannot wake the machine"
    sed -i '/^varnello: cannot wake the machine from sleep: Operation not permitted$/d' "$work/stderr.$1"
}

stop() {
    wmctrl -ic "$wid"
    wait_exit $pid 10 || fail "uid $1: the clock did not end after its window was closed"
    [ "$exit_status" = 0 ] || fail "uid $1: closing the window gave $exit_status"
    unwake "$1"
    [ ! -s "$work/stderr.$1" ] || fail "uid $1 said: $(cat "$work/stderr.$1")"
}

# Places of the bare desk in the background picture: corners, the band
# between the plates and the panel. The first frame comes once the pictures
# and sounds have loaded, so the art is given some seconds to show.
desk_shows() {
    import -window "$wid" "$work/shot.png" || return 1
    for at in "3 3" "636 3" "320 268" "3 476"; do
        # shellcheck disable=SC2086
        near "$(pixel "$work/shot.png" $at)" "$(pixel "$wood" $at)" || return 1
    done
}
art_shows() {
    for _ in $(seq 40); do
        desk_shows && return 0
        sleep 0.25
    done
    fail "uid $1: at 3 3 the window shows $(pixel "$work/shot.png" 3 3), not the desk's $(pixel "$wood" 3 3)"
}

settings_in() { echo "$(cat "$1/SAVE_DATA/hour.txt") $(cat "$1/SAVE_DATA/minutes.txt") $(cat "$1/SAVE_DATA/alarm_sound_no.txt")"; }

mode() { stat -c %a "$1"; }

# uid | home | XDG_STATE_HOME (- for none) | keys before Enter | state folder | hour saved
users=(
    "65534|$work/home1|-||$work/home1/.local/state/varnello|00"
    "65533|$work/home2|$work/home2/state|Right Up|$work/home2/state/varnello|01"
)
for user in "${users[@]}"; do
    IFS='|' read -r uid home state_home keys state hour <<<"$user"
    mkdir "$home"
    chown "$uid:$uid" "$home"
    env_state=()
    [ "$state_home" != - ] && env_state=(XDG_STATE_HOME="$state_home")
    start "$uid" "$home" "${env_state[@]}"
    art_shows "$uid"
    [ "$(xprop -id "$wid" WM_CLASS)" = "WM_CLASS(STRING) = \"$wm_class\", \"$wm_class\"" ] ||
        fail "uid $uid: the window's class is not the entry's $wm_class: $(xprop -id "$wid" WM_CLASS)"
    focus "$wid" || fail "uid $uid: cannot focus the clock"
    sleep 0.3
    for key in $keys; do
        hold_key "$key"
        sleep 0.25
    done
    # A starved frame can miss a short hold; Enter arms once however long held.
    hold_key Return 0.3
    sleep 0.3
    [ -f "$state/ACCESS" ] && [ ! -s "$state/ACCESS" ] || fail "uid $uid: no empty ACCESS in $state"
    [ "$(settings_in "$state")" = "$hour 00 0" ] || fail "uid $uid: saved $(settings_in "$state")"
    [ "$(stat -c %u "$state/SAVE_DATA/hour.txt")" = "$uid" ] || fail "uid $uid: the settings belong to another user"
    # The armed clock's helper, given its capability by the install, holds
    # the timer that wakes the machine: clockid 8 is CLOCK_REALTIME_ALARM.
    if [ "$wake" != none ]; then
        for _ in $(seq 40); do
            helper=$(ps --ppid "$pid" -o pid=,comm= | awk '$2 == "varnello-wake" { print $1 }')
            [ -n "$helper" ] && grep -qs "^clockid:[[:space:]]*8$" /proc/"$helper"/fdinfo/* && break
            sleep 0.05
        done
        grep -qs "^clockid:[[:space:]]*8$" /proc/"$helper"/fdinfo/* ||
            fail "uid $uid: the clock's helper holds no wake timer: $(cat "$work/stderr.$uid")"
        [ "$(stat -c %u /proc/"$helper")" = "$uid" ] || fail "uid $uid: the helper runs as $(stat -c %u /proc/"$helper")"
    fi
    for folder in "$state" "$(dirname "$state")"; do
        [ "$(mode "$folder")" = 700 ] || fail "uid $uid: $folder has mode $(mode "$folder"), not 700"
    done
    top=${state#"$home"/}
    top=${top%%/*}
    # .local holds the one-copy guard's lock in any case.
    [ "$(ls -A "$home")" = "$(printf '%s\n' .local "$top" | sort -u)" ] ||
        fail "uid $uid: the working directory holds $(ls -A "$home" | tr '\n' ' ')"
    stop "$uid"
done

[ "$(settings_in "$work/home1/.local/state/varnello")" = "00 00 0" ] ||
    fail "the second user changed the first user's settings"

# Another account was first in the folder that XDG_STATE_HOME names, one
# open to all: nobody's link there leads to a folder of the user's, which
# holds an hour of nobody's choosing. The clock starts, says in one line
# that it runs without saving, and writes nothing there on Enter.
uid=65532
home=$work/home3
mkdir -p "$home/mine/SAVE_DATA" && mkdir -m 1777 "$work/open" || fail "cannot make the folders"
printf 13 >"$home/mine/SAVE_DATA/hour.txt"
chown -R "$uid:$uid" "$home"
setpriv --reuid=65534 --regid=65534 --clear-groups ln -s "$home/mine" "$work/open/varnello" || fail "nobody's link"
before=$(cd "$home/mine" && find . -printf '%p %s %T@\n' | sort)
start "$uid" "$home" XDG_STATE_HOME="$work/open"
art_shows "$uid"
focus "$wid" || fail "uid $uid: cannot focus the clock"
hold_key Return 0.3
sleep 0.3
[ "$(cd "$home/mine" && find . -printf '%p %s %T@\n' | sort)" = "$before" ] ||
    fail "uid $uid: the clock wrote through nobody's link: $(cd "$home/mine" && find .)"
said="varnello: cannot keep the settings in $work/open/varnello: not a folder of this user's own that only this user may write to; running without saving them"
unwake "$uid"
[ "$(cat "$work/stderr.$uid")" = "$said" ] || fail "uid $uid said: $(cat "$work/stderr.$uid")"
: >"$work/stderr.$uid"
stop "$uid"
written=$(find "$prefix/bin/varnello" "$prefix/share/varnello" -newer "$marker")
[ -z "$written" ] || fail "the install was written to: $written"
echo "user checks passed for $prefix"
