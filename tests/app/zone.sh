#!/bin/bash
# The machine's time zone changes while the armed clock runs: within a
# second it shows the new zone's time on the dial and counts down in it on
# the stop watch, and the alarm rings at the new zone's minute. The zone
# goes from UTC to Asia/Kolkata (five and a half hours ahead) as timedatectl
# changes it, by renaming a new link into the place of the zone file:
#   etc  /etc/localtime, TZ unset (root; put back whatever happens);
#   tz   a link of the test's own that TZ=:path names.
# What the clock should show is the picture of a clock started in the new
# zone at the same minute.
set -u
bin=$1
root=$2
scenario=$3
. "$root/tests/support/lib.sh"
export SDL_AUDIODRIVER=dummy

case $scenario in
etc)
    needs_root "to change the machine's time zone"
    zone_file=/etc/localtime
    ;;
tz) ;;
*) fail "no scenario $scenario" ;;
esac

work=$(make_workdir "$root")
cd "$work" || exit 1
restore_zone() { :; }
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; restore_zone; rm -rf "$work"' EXIT

[ "$scenario" = tz ] && zone_file=$work/zone/localtime
mkdir -p zone
if [ "$scenario" = etc ]; then
    # Another test that changes the machine's zone waits for this one.
    exec 9>/run/lock/varnello-localtime.lock && flock 9 || fail "cannot take the zone's lock"
    cp -a /etc/localtime zone/saved || fail "cannot keep /etc/localtime"
    restore_zone() { mv -fT "$work/zone/saved" /etc/localtime; }
fi
# As timedatectl does it: a new link renamed over the old one.
set_zone() {
    ln -sfn "/usr/share/zoneinfo/$1" "$zone_file.new" && mv -fT "$zone_file.new" "$zone_file"
}
set_zone Etc/UTC || fail "cannot set the zone to UTC"
zone_env=()
[ "$scenario" = tz ] && zone_env=(TZ=":$zone_file")

# 07:29:00 UTC, 12:59 in Kolkata, now; the alarm at 13:00.
fake_clock "$work/clock" $(($(TZ=UTC date -d '2026-12-15 07:29:00' +%s) - $(date +%s)))
mkdir ref
ln -s "$root/IMAGE" "$root/IMAGE_2X" "$root/SOUND" ref/ || fail "cannot make the second folder"
(cd ref && saved_settings 13 00 0)
saved_settings 13 00 0

# Starts the clock in the folder $1 with the environment words after it,
# arms it, and sets pid and wid.
start_armed() {
    (cd "$1" && exec env "${@:2}" "${fake_clock_env[@]}" "$bin") &
    pid=$!
    wid=$(window_of $pid) || fail "no window appeared"
    focus "$wid" || fail "cannot focus the clock"
    wait_drawn "$wid" || fail "the clock drew nothing"
    hold_key Return 0.3
    for _ in $(seq 40); do
        [ -f "$1/ACCESS" ] && break
        sleep 0.05
    done
    [ -f "$1/ACCESS" ] || fail "Enter did not arm the alarm"
    sleep 0.3
}

picture() {
    import -window "$1" -depth 8 rgb:- 2>/dev/null | md5sum | cut -d' ' -f1
}

start_armed ref TZ=Asia/Kolkata
expected=$(picture "$wid")
wmctrl -ic "$wid"
wait_exit $pid 5 || fail "the clock in the new zone did not end"

start_armed . "${zone_env[@]}"
[ "$(picture "$wid")" != "$expected" ] || fail "the clock in UTC shows what it should show in Kolkata"
# The alarm minute begins 8 s from now; the clock reads the moved clock as
# it wakes for the zone's change.
boundary=$(($(date +%s) + 8))
fake_minute_ends_at $boundary

python3 "$root/tests/support/xprobe.py" watch "$wid" 499 99 78 26 4 >changes &
watcher=$!
sleep 1
changed=$(date +%s.%N)
set_zone Asia/Kolkata || fail "cannot set the zone to Asia/Kolkata"
wait $watcher || fail "cannot watch the window"
awk -v changed="$changed" '
    NR == 1 { next }
    !first { first = $1 }
    END {
        if (!first) { print "FAIL: the stop watch did not change with the zone"; exit 1 }
        if (first < changed) { print "FAIL: the stop watch changed before the zone did"; exit 1 }
        printf "the stop watch changed %.1f ms after the zone\n", (first - changed) * 1000
        if (first - changed >= 1) { print "FAIL: later than a second"; exit 1 }
    }' changes >&2 || exit 1
[ "$(picture "$wid")" = "$expected" ] || fail "the clock does not show the time in Kolkata"

[ "$(date +%s)" -lt "$boundary" ] || fail "the set-up took too long to see the alarm's minute come"
urgent() { xprop -id "$1" WM_HINTS | grep -q "urgency hint bit is set"; }
until urgent "$wid"; do
    [ "$(date +%s)" -ge $((boundary + 1)) ] && fail "the alarm did not ring at 13:00 in Kolkata"
    sleep 0.05
done
[ "$(date +%s)" -ge "$boundary" ] || fail "the alarm rang before its minute"

wmctrl -ic "$wid"
wait_exit $pid 5 || fail "the clock did not end after its window was closed"
[ "$exit_status" = 0 ] || fail "closing the window gave $exit_status"
echo "zone checks passed"
