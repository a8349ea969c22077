# What the Windows end-to-end scripts share: wine's settings, the clock's
# window, its picture held against the Linux build's, and the keys that set
# the alarm to 07:30 with the siren. Source it with bash after
# tests/support/lib.sh, with $root naming the repository.

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" SDL_AUDIODRIVER=dummy
title="VARNELLO VERSION 1.01"

# The clock's window, once the window manager maps it (found by the title's
# first word).
clock_window() { window_titled VARNELLO; }

clock_windows() { wmctrl -l | grep -c "$title"; }

# Writes the settings of an earlier run, 06:29 and CALLING, into folder $1.
old_settings() {
    mkdir -p "$1" || fail "cannot make $1"
    printf 06 >"$1/hour.txt"
    printf 29 >"$1/minutes.txt"
    printf 0 >"$1/alarm_sound_no.txt"
}

# The black ink in the cell of the alarm time in picture $1, in pixels: none
# when no font was found.
ink() {
    convert "$1" -crop 155x65+268+301 +repage -fill white +opaque black -format '%[fx:round(w*h*(1-mean))]' info:
}

# Holds window $1's picture against the Linux build's ($2) in the same minute
# with the settings of folder $3, outside the cells of the texts (the fonts'
# own rasterisers may differ by a pixel there); $4 is a scratch folder.
# Sets `differ` to the pixels that differ, and fails unless the texts carry
# as much ink as the Linux build's, give or take a tenth.
same_picture() {
    local wid=$1 linux_bin=$2 settings=$3 scratch=$4 linux_wid linux_pid minute
    mkdir -p "$scratch/linux"
    ln -sfn "$root/IMAGE" "$scratch/linux/IMAGE"
    ln -sfn "$root/SOUND" "$scratch/linux/SOUND"
    rm -rf "$scratch/linux/SAVE_DATA"
    cp -r "$settings" "$scratch/linux/SAVE_DATA"
    for attempt in 1 2 3; do
        minute=$(date +%H%M)
        import -window "$wid" "$scratch/windows.png"
        (cd "$scratch/linux" && exec "$linux_bin") 2>/dev/null &
        linux_pid=$!
        linux_wid=$(window_of $linux_pid) || fail "the Linux build showed no window"
        wait_drawn "$linux_wid" || fail "the Linux build shows no picture"
        import -window "$linux_wid" "$scratch/linux.png"
        kill $linux_pid
        wait $linux_pid 2>/dev/null
        [ "$(date +%H%M)" = "$minute" ] && break
    done
    local texts="-fill black -draw 'rectangle 78,128 120,147' -draw 'rectangle 298,128 340,147'
       -draw 'rectangle 514,102 556,121' -draw 'rectangle 268,301 422,365' -draw 'rectangle 273,398 412,432'"
    differ=$(eval convert "$scratch/windows.png" $texts "$scratch/w.png"
        eval convert "$scratch/linux.png" $texts "$scratch/l.png"
        compare -metric AE "$scratch/w.png" "$scratch/l.png" null: 2>&1)
    local windows_ink linux_ink
    windows_ink=$(ink "$scratch/windows.png")
    linux_ink=$(ink "$scratch/linux.png")
    [ $((windows_ink * 10)) -ge $((linux_ink * 9)) ] && [ $((windows_ink * 10)) -le $((linux_ink * 11)) ] ||
        fail "the alarm time has $windows_ink pixels of ink, the Linux build's $linux_ink"
}

# Holds each key given (KEY or KEY:SECONDS) in turn, a quarter second apart.
press() {
    local key
    for key in "$@"; do
        hold_key "${key%%:*}" "$(echo "$key:" | cut -d: -f2)"
        sleep 0.25
    done
}

# The word $1, $2 times.
repeated() { for _ in $(seq "$2"); do echo "$1"; done; }

# The settings saved in folder $1, as "hour minutes sound".
saved_in() { echo "$(cat "$1/hour.txt") $(cat "$1/minutes.txt") $(cat "$1/alarm_sound_no.txt")"; }

# 06:29 and CALLING become 07:30 and SIREN in window $1; Enter saves them,
# into folder $2 when given. A frame starved by a busy machine can miss a
# short hold, or take one that the machine stretched twice: what Enter
# saved shows what the clock holds, and the difference is made up step by
# step, disarmed and armed again.
set_alarm_0730_siren() {
    focus "$1" || fail "cannot focus the clock"
    press Right Up Right Up:0.045 Left Left Down Right Down Return
    [ -n "${2:-}" ] || return 0
    local attempt h m n
    for attempt in 1 2 3; do
        [ "$(saved_in "$2" 2>/dev/null)" = "07 30 2" ] && return 0
        echo "attempt $attempt saved $(saved_in "$2" 2>&1), correcting" >&2
        read -r h m n <<<"$(saved_in "$2" 2>/dev/null)"
        press Escape Left Left Up Right $(repeated Up $(((7 - 10#${h:-7} + 24) % 24))) \
            Right $(repeated Up:0.045 $(((30 - 10#${m:-30} + 60) % 60))) \
            Left Left Down Right $(repeated Up $(((2 - ${n:-2} + 3) % 3))) Return
    done
}

# Fails unless folder $1 holds the settings 07 30 2 and nothing else, and an
# empty ACCESS file stands beside it.
saved_0730_siren() {
    local settings
    settings="$(cat "$1/hour.txt") $(cat "$1/minutes.txt") $(cat "$1/alarm_sound_no.txt")"
    [ "$settings" = "07 30 2" ] || fail "the settings files hold $settings, not 07 30 2"
    [ -f "$1/../ACCESS" ] && [ ! -s "$1/../ACCESS" ] || fail "no empty ACCESS beside SAVE_DATA"
    [ "$(ls "$1")" = "$(printf 'alarm_sound_no.txt\nhour.txt\nminutes.txt')" ] || fail "SAVE_DATA holds $(ls "$1")"
}
