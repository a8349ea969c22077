#!/bin/bash
# The first sounds after a silence through a PipeWire session (BACKEND as
# in pipewire_ring.sh): the clock's stream closes after some seconds of
# silence, and each key's sound is heard at the sink within 50 ms of the
# key all the same: the cursor sound, the preview of an alarm sound and
# COMMIT, each pressed once the stream has gone. pipewire-pulse alone takes
# longer than that to give a new client a stream, so through it the bound
# is 50 ms more than a bare client waited for one around the key.
# While the preview plays the stream shows the program's name, icon and
# role.
# Usage: pipewire_first_sound.sh BIN ROOT BACKEND
set -u
bin=$1
root=$2
backend=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$root/tests/support/lib.sh"
needs_root "to run the sound servers as another user"
case $backend in
pulse) driver=() ;;
native) driver=(SDL_AUDIODRIVER=pipewire) ;;
*) fail "no backend $backend" ;;
esac

top=$(mktemp -d)
chmod 755 "$top"
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$top"' EXIT
pipewire_prepare "$top/pw"
mkdir "$top/work"
cd "$top/work" || exit 1
ln -s "$root/IMAGE" IMAGE
tone_sounds
# An alarm time half a day away, so that arming prepares no sound now.
saved_settings "$(printf %02d $(((10#$(date +%H) + 12) % 24)))" 00 0
chown -R "${PULSE_USER:-nobody}" "$top/work"

start_recorder "$top/pipe" "$top/rec.raw" "$top/rec.log"
pipewire_start
pipewire_listen "$top/pipe"
"${pipewire_env[@]}" "${driver[@]}" "$bin" 2>"$top/clock.err" &
pid=$!
wid=$(window_of $pid) || fail "no window appeared: $(cat "$top/clock.err")"
focus "$wid" || fail "cannot focus the clock"
wait_drawn "$wid" || fail "the clock drew nothing"

# key KEY SOUND: once the clock has no stream, presses KEY and notes the
# time the X server took it, the sound it should start and the server's
# share of the wait.
key() {
    local quiet=0 server=""
    for _ in $(seq 300); do
        [ -z "$(pipewire_streams)" ] && quiet=$((quiet + 1)) || quiet=0
        [ $quiet = 5 ] && break
        sleep 0.05
    done
    [ $quiet = 5 ] || fail "the clock's stream stayed open before $1"
    [ "$backend" = pulse ] && server=$(server_share)
    local pressed
    pressed=$(python3 "$root/tests/support/xprobe.py" key "$1" 0.08) || fail "xprobe key $1"
    if [ "$backend" = pulse ]; then
        sleep 0.3
        server=$(printf '%s\n' "$server" "$(server_share)" | sort -g | tail -n 1)
    fi
    echo "$1 $2 5 $pressed $server" >>"$top/keys"
}
# The longest that pipewire-pulse took to give a bare client a stream, in
# milliseconds, of three tries; the server's load changes from moment to
# moment, so the key is framed by tries before it and after its sound.
server_share() {
    "${pipewire_env[@]}" python3 "$root/tests/support/pa_open.py" 3 || fail "pa_open"
}
# The first stream a new client ever asks for, the session manager sets up
# at more length than any later one: one sound plays and goes first, as at
# any key once the clock has sounded since it started.
python3 "$root/tests/support/xprobe.py" key Down 0.08 >/dev/null || fail "xprobe key Down"
sleep 0.2
python3 "$root/tests/support/xprobe.py" key Up 0.08 >/dev/null || fail "xprobe key Up"
key Down CURSOR_SOUND.wav     # the cursor to the sound row
key Right calling.mp3         # to the sound: the preview of CALLING
"${pipewire_env[@]}" pactl list sink-inputs >"$top/streams"
key Return COMMIT.wav         # armed
sleep 0.5
wmctrl -ic "$wid"
wait_exit $pid 5 || fail "program did not end after its window was closed"
pipewire_stop
kill $recorder
wait $recorder
for property in 'application.name = "VARNELLO"' 'application.icon_name = "io.github.varnello.Varnello"' \
    'media.role = "Alarm"'; do
    grep -qF "$property" "$top/streams" || fail "the stream lacks $property: $(cat "$top/streams")"
done
python3 "$here/first_sound.py" "$top/rec.raw" "$top/rec.log" "$top/keys" SOUND server || fail "captured sound"
echo "$backend first sound checks passed"
