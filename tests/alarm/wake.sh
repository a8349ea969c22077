#!/bin/bash
# The armed clock has the machine woken from sleep for its alarm minute.
#   timer   (root, which holds CAP_WAKE_ALARM as the package's helper does):
#           the helper beside the clock holds a timer on CLOCK_REALTIME_ALARM
#           (clockid 8) that ends at the alarm minute; Escape ends it, so
#           does the clock's end.
#   refuse  the helper, given anything but a second within the next day,
#           refuses it in one line and ends, leaving no timer.
#   user    a portable copy run by an account without the capability: one
#           line says the machine cannot be woken, and the alarm still rings
#           while the machine is awake.
set -u
bin=$1
root=$2
scenario=$3
. "$root/tests/support/lib.sh"
export SDL_AUDIODRIVER=dummy TZ=UTC
helper=$(dirname "$bin")/varnello-wake

work=$(make_workdir "$root")
cd "$work" || exit 1
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

# The helper started by process $1, if any.
helper_of() {
    ps --ppid "$1" -o pid=,comm= | awk '$2 == "varnello-wake" { print $1 }'
}
# The clockid and the seconds left of the timerfd that process $1 holds:
# "8 3599".
timer_of() {
    local info
    for info in /proc/"$1"/fdinfo/*; do
        awk '/^clockid:/ { id = $2 } /^it_value:/ { gsub(/[(,]/, " "); left = $2 }
            END { if (id != "") print id, left }' "$info" 2>/dev/null | grep . && return 0
    done
    return 1
}
# Waits up to $2 seconds for the command after it to succeed.
within() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}
gone() { [ -z "$(helper_of "$1")" ]; }
# Process $1 has ended: it is gone, or a zombie that its new parent has not
# waited for.
ended() { [ ! -e /proc/"$1" ] || [ "$(awk '{ print $3 }' /proc/"$1"/stat 2>/dev/null)" = Z ]; }

timer() {
    needs_root "which holds the capability to wake the machine"
    # The alarm a few minutes ahead, on the real clock.
    local alarm=$((($(date +%s) / 60 + 3) * 60))
    saved_settings "$(date -u -d "@$alarm" +%H)" "$(date -u -d "@$alarm" +%M)" 0
    "$bin" 2>err &
    pid=$!
    wid=$(window_of $pid) || fail "no window appeared"
    focus "$wid" || fail "cannot focus the clock"
    wait_drawn "$wid" || fail "the clock drew nothing"
    [ -z "$(helper_of $pid)" ] || fail "the disarmed clock started its helper"
    hold_key Return 0.3
    within 2 test -n "$(helper_of $pid)" || fail "the armed clock started no helper: $(cat err)"
    wake=$(helper_of $pid)
    within 2 timer_of "$wake" >/dev/null || fail "the helper holds no timer: $(cat err)"
    read -r clockid left < <(timer_of "$wake")
    now=$(date +%s)
    echo "the wake timer: clock $clockid, $left s left, the alarm minute $((alarm - now)) s ahead"
    [ "$clockid" = 8 ] || fail "the timer is on clock $clockid, not CLOCK_REALTIME_ALARM (8)"
    [ $((alarm - now - left)) -ge -1 ] && [ $((alarm - now - left)) -le 1 ] ||
        fail "the timer ends $left s from now, the alarm minute $((alarm - now)) s"
    grep -q "cannot wake" err && fail "the clock said: $(cat err)"

    hold_key Escape 0.3
    within 1 gone $pid || fail "the helper outlived the disarming"
    ended "$wake" || fail "the helper's timer outlived the disarming"
    hold_key Return 0.3
    within 2 test -n "$(helper_of $pid)" || fail "the clock armed again started no helper"
    wake=$(helper_of $pid)
    wmctrl -ic "$wid"
    wait_exit $pid 5 || fail "the clock did not end after its window was closed"
    within 1 ended "$wake" || fail "the helper outlived the clock"
}

refuse() {
    local now input said status
    now=$(date +%s)
    # What the helper is given, and what it should call it.
    while read -r input why; do
        said=$(printf '%s\n' "$input" | "$helper" 2>&1)
        status=$?
        [ "$status" = 2 ] || fail "'$input': the helper ended with $status"
        [ "$said" = "varnello: cannot wake the machine from sleep: the time asked for is $why" ] ||
            fail "'$input': the helper said '$said'"
    done <<TABLE
hello not a time
$((now + 120))x not a time
-$((now + 120)) not a time
99999999999999999999 not a time
$((now - 5)) past
$((now + 2 * 86400)) more than a day ahead
TABLE
    # A time refused after a good one leaves no timer behind either.
    { echo $((now + 120)); sleep 0.5; echo $((now - 5)); sleep 5; } | strace -qq -e trace=timerfd_create,close \
        -o trace "$helper" 2>said
    [ "$(wc -l <said)" = 1 ] || fail "the helper said $(cat said)"
    grep -q "^timerfd_create(CLOCK_REALTIME_ALARM" trace || fail "no timer for the good time: $(cat trace)"
    echo "the helper refused each in one line"
}

user() {
    needs_root "to run the clock as another account"
    local fake_boundary
    chmod 755 "$work"
    mkdir home
    chown nobody home
    saved_settings 07 30 0
    chown -R nobody SAVE_DATA .
    fake_boundary=$(date -d '2026-12-15 07:30:00' +%s)
    fake_clock "$work/clock" $((fake_boundary - 300 - $(date +%s)))
    chmod 644 "$work/clock"
    user_command "$(id -u nobody)" "$work/home"
    "${as_user[@]}" TZ=UTC "${fake_clock_env[@]}" "$bin" 2>err &
    pid=$!
    wid=$(window_of $pid) || fail "no window appeared"
    focus "$wid" || fail "cannot focus the clock"
    wait_drawn "$wid" || fail "the clock drew nothing"
    boundary=$(($(date +%s) + 6))
    fake_clock_align "$fake_boundary" "$boundary"
    hold_key Return 0.3
    within 2 grep -q "cannot wake the machine from sleep" err || fail "the clock did not say it cannot wake the machine"
    [ "$(grep -c "cannot wake" err)" = 1 ] || fail "the clock said more than one line: $(cat err)"
    grep -q "^varnello: cannot wake the machine from sleep: Operation not permitted$" err ||
        fail "the clock said: $(grep "cannot wake" err)"
    urgent() { xprop -id "$1" WM_HINTS | grep -q "urgency hint bit is set"; }
    until urgent "$wid"; do
        [ "$(date +%s)" -ge $((boundary + 1)) ] && fail "the alarm did not ring"
        sleep 0.05
    done
    [ "$(grep -c "cannot wake" err)" = 1 ] || fail "the clock said more than one line: $(cat err)"
    wmctrl -ic "$wid"
    wait_exit $pid 5 || fail "the clock did not end after its window was closed"
}

case $scenario in
timer | refuse | user) $scenario ;;
*) fail "no scenario $scenario" ;;
esac
echo "wake checks passed"
