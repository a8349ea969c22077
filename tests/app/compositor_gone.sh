#!/bin/bash
# The compositor killed under the clock, in a headless sway of wayland-run.sh:
# an armed clock on it natively and an idle one through its Xwayland (a
# display of its own to the one-copy guard, without WAYLAND_DISPLAY) each
# end with 0 and one line that the display went away.
# Usage: compositor_gone.sh BINARY REPO_ROOT WL_KEYS
set -u
bin=$1
root=$2
keys=$3
. "$root/tests/support/lib.sh"
export SDL_AUDIODRIVER=dummy TZ=UTC

work=$(make_workdir "$root")
cd "$work" || exit 1
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
wl_keyboard "$keys"
saved_settings 07 30 0

env -u DISPLAY "$bin" 2>native.err &
native=$!
[ "$(sway_view $native shell)" = xdg_shell ] || fail "no native window: $(cat native.err)"
wl_wait_drawn $native || fail "the native clock drew nothing"
wl_hold_key Return 0.3
for _ in $(seq 20); do
    [ -f ACCESS ] && break
    sleep 0.05
done
[ -f ACCESS ] || fail "Enter did not arm the native clock: $(cat native.err)"

env -u WAYLAND_DISPLAY "$bin" 2>x.err &
x=$!
wid=$(window_of $x) || fail "no window through Xwayland: $(cat x.err)"
wait_drawn "$wid" || fail "the clock through Xwayland drew nothing"

# Sway names its socket after its process.
sway=$(basename "$SWAYSOCK" .sock)
kill -KILL "${sway##*.}"
# clock | its stderr | what it must say
for clock in "$native|native.err|$wake_line
$gone_line, and the armed alarm with it" "$x|x.err|$gone_line"; do
    IFS='|' read -r -d '' pid err expected <<<"$clock"
    expected=${expected%$'\n'}
    wait_exit "$pid" 5 || fail "$err: the clock lives on without its compositor"
    [ "$exit_status" = 0 ] || fail "$err: the clock ended with $exit_status: $(cat "$err")"
    [ "$(cat "$err")" = "$expected" ] || fail "$err: the clock said: $(cat "$err")"
    echo "${err%.err}: ended with 0 and said: $(cat "$err")"
done
echo "compositor-gone checks passed"
