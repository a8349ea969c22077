#!/bin/bash
# The Windows build as a screen reader sees it through Active Accessibility,
# under wine on a private X server: access_probe finds the client area's
# object from the window, reads the items in the screen's words and digits
# with the focus on the alarm time, and hears the events: Enter names the
# bell ALARM ON, the alarm's minute brings the alert, Escape hides it, Right
# moves the focus to the hour, and Up changes its name and value.
# Usage: access.sh ZIP PROBE REPO_ROOT
set -u
zip=$1
probe=$2
root=$3
. "$root/tests/support/lib.sh"
. "$root/tests/windows/clock.sh"
[ -n "${WINEPREFIX:-}" ] || fail "WINEPREFIX names no prepared wine prefix"
wineserver -k 2>/dev/null
wineserver -w

work=$(mktemp -d)
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
cmake -E chdir "$work" cmake -E tar xf "$zip" || fail "cannot unpack $zip"
app=$work/varnello
cp "$probe" "$app/" || fail "cannot copy the probe"

# The alarm in the next minute but one that leaves time to arm it: the
# program reads the same local time as date, in a zone of the test's own
# that no other test on the machine changes.
export TZ=UTC
while [ $((10#$(date +%S))) -gt 40 ]; do sleep 1; done
at=$(($(date +%s) / 60 * 60 + 60))
mkdir -p "$app/SAVE_DATA"
printf %s "$(date -d "@$at" +%H)" >"$app/SAVE_DATA/hour.txt"
printf %s "$(date -d "@$at" +%M)" >"$app/SAVE_DATA/minutes.txt"
printf 0 >"$app/SAVE_DATA/alarm_sound_no.txt"
hour=$(date -d "@$at" +%H)
alarm=$(date -d "@$at" +%H:%M)
up=$(printf %02d $(((10#$hour + 1) % 24)))

(cd "$app" && exec wine varnello.exe) &
wid=$(clock_window) || fail "no window appeared"
# Wine maps the window a moment before the window manager lets it be focused.
for _ in $(seq 50); do
    focus "$wid" && break
    sleep 0.1
done
focus "$wid" || fail "cannot focus the clock"
wait_drawn "$wid" || fail "the window shows no picture"
(cd "$app" && exec wine access_probe.exe "$title" 90) >"$work/probe.out" 2>"$work/probe.err" &
for _ in $(seq 600); do
    grep -q "probe ready" "$work/probe.out" && break
    sleep 0.05
done
grep -q "probe ready" "$work/probe.out" || fail "the probe did not start: $(cat "$work/probe.err")"
focus "$wid" || fail "cannot focus the clock again"

heard() {
    local deadline=$((SECONDS + $2))
    while :; do
        tail -n "+${3:-1}" "$work/probe.out" | grep -E -m1 -- "$1" && return 0
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.05
    done
}
mark() { echo $(($(wc -l <"$work/probe.out") + 1)); }

# Roles: 41 static text, 52 spin button, 44 check button, 8 alert. States:
# 0x4 focused, 0x10 checked, 0x100000 focusable, 0x40 read-only.
tree=$(sed -n '/^tree name/,/^tree end/p' "$work/probe.out")
for line in "tree name $title" "tree item 1 41\|NOW [0-9]{2}:[0-9]{2}\|\|.*" "tree item 2 41\|ALARM $alarm\|\|.*" \
    "tree item 3 41\|TIME REMAINING 00:0[01]\|\|.*" "tree item 4 41\|ALARM TIME\|\|.*" \
    "tree item 5 52\|HOUR $hour\|$hour\|.*" "tree item 7 41\|ALARM SOUND\|\|.*" \
    "tree item 8 52\|ALARM SOUND CALLING\|CALLING\|.*" "tree item 9 44\|ALARM OFF\|\|.*" "tree focus 4"; do
    grep -qxE -- "$line" <<<"$tree" || fail "the probe's tree has no line \"$line\": $(cat "$work/probe.out" "$work/probe.err")"
done

from=$(mark)
hold_key Return 0.3
heard "^event [0-9.]+ name 9 44\|ALARM ON\|" 3 "$from" >/dev/null || fail "no event of ALARM ON after Enter: $(tail -n "+$from" "$work/probe.out")"
alert=$(heard "^event [0-9.]+ alert 10 8\|ALARM $alarm CALLING\|" $((at - $(date +%s) + 5)) "$from") ||
    fail "no alert when the alarm rang: $(tail -n "+$from" "$work/probe.out")"
awk -v b="$at" '{ d = $2 - b; printf "the alert came %.3f s after the minute began\n", d
    exit !(d >= -0.05 && d < 1) }' <<<"$alert" >&2 || fail "the alert did not come within a second"
from=$(mark)
hold_key Escape 0.2
heard "^event [0-9.]+ hide 10 " 3 "$from" >/dev/null || fail "the alert was not hidden after Escape"
# The settings cursor, once the alarm rang: a key held longer than meant
# on a loaded machine moves it further, which may change the alarm no more.
from=$(mark)
hold_key Right
heard "^event [0-9.]+ focus 5 52\|HOUR $hour\|" 3 "$from" >/dev/null ||
    fail "no focus event from the hour after Right: $(tail -n "+$from" "$work/probe.out")"
from=$(mark)
hold_key Up
heard "^event [0-9.]+ (name|value) 5 52\|HOUR $up\|$up\|" 3 "$from" >/dev/null ||
    fail "no event of the hour's new name or value after Up: $(tail -n "+$from" "$work/probe.out")"
sed -n '/^event/p' "$work/probe.out"
echo "screen reader checks under wine passed"
