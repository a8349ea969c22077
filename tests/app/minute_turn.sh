#!/bin/bash
# The picture of a clock left alone, with another window holding the focus,
# changes within 50 ms of its minute turning: the idle clock sleeps until
# the minute and wakes in time. A watcher reads the stop watch's countdown
# box from the X server every few milliseconds.
set -u
bin=$1
root=$2
. "$root/tests/support/lib.sh"
export SDL_AUDIODRIVER=dummy

work=$(make_workdir "$root")
cd "$work" || exit 1
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

# The program's minute turns at the real second `turn`: once the set-up is
# done, its clock moves so that this comes 6 s later, and the change of
# focus that follows lets the clock read it.
fake_clock "$work/clock" 0
env "${fake_clock_env[@]}" "$bin" &
pid=$!
wid=$(window_of $pid) || fail "no window appeared"
wait_drawn "$wid" || fail "the clock drew nothing"
xcalc -geometry +0+0 &
calc_wid=$(window_titled Calculator) || fail "xcalc did not appear"
focus "$wid" || fail "the clock did not take the focus"
turn=$(($(date +%s) + 6))
fake_minute_ends_at $turn
focus "$calc_wid" || fail "xcalc did not take the focus"

# Left alone from here, for some seconds before the turn.
left_alone=$(date +%s.%N)
[ "$(date +%s)" -lt $((turn - 3)) ] || fail "the set-up took too long to see the minute turn"
python3 "$root/tests/support/xprobe.py" watch "$wid" 499 99 78 26 $((turn + 2 - $(date +%s))) >changes ||
    fail "cannot watch the window"
awk -v turn="$turn" -v alone="$left_alone" '
    NR == 1 { next }
    { n++; if (!first) first = $1 }
    $1 < turn { early = $1 }
    END {
        if (early) { printf "FAIL: the picture changed %.3f s before the minute turned\n", turn - early; exit 1 }
        if (!n) { print "FAIL: the picture did not change at the minute"; exit 1 }
        printf "the picture changed %.1f ms after the minute turned (left alone %.1f s before)\n",
            (first - turn) * 1000, turn - alone
        if (n != 1) { printf "FAIL: the picture changed %d times\n", n; exit 1 }
        if (first - turn >= 0.05) { print "FAIL: later than 50 ms"; exit 1 }
    }' changes >&2 || exit 1
kill -0 $pid || fail "the clock died"
echo "minute turn checks passed"
