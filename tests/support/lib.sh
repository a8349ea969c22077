# Helpers of the end-to-end scripts: they run on the private X server that
# x11-run.sh gives, against the real executable. Source it with bash.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The system's Python, which tools/install-deps.sh installs: a version
# manager's shim ahead of it in PATH costs a second or more at each start,
# and the scripts start it for each key they time.
hash -p /usr/bin/python3 python3

# The wall clock of a program started with LD_PRELOAD=$faketime_lib is
# shifted by $FAKETIME; its monotonic clock stays real with
# FAKETIME_DONT_FAKE_MONOTONIC=1.
faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
# What a clock without the capability to wake the machine (any but root's,
# from a build tree) says once it is armed.
wake_line="varnello: cannot wake the machine from sleep: Operation not permitted"
# The start of what a clock whose display went away says.
gone_line="varnello: the display went away: the clock ends"

# The FAKETIME shift that makes the program's wall-clock minute turn at the
# real second $1; the shift is whole seconds, so the turn is at $1.000.
minute_turns_at() {
    echo "+$(((60 - $1 % 60) % 60))"
}

# A wall clock that the script moves while the program runs, where only the
# wait for the program's minute is slack. The program, started with
# "${fake_clock_env[@]}" after `env` (or after a prefix that ends in env),
# reads its shift from a file at every reading of the clock; its monotonic
# clock stays real. A program asleep until its minute notices a move only
# at its next event (a key, a change of focus): the kernel, which tells it
# of a real clock set, knows nothing of the file.

# Makes the file $1 holding the shift $2 (whole seconds) and sets
# fake_clock_env.
fake_clock() {
    fake_clock_file=$1
    fake_clock_shift "$2"
    fake_clock_env=(LD_PRELOAD=$faketime_lib FAKETIME_TIMESTAMP_FILE="$1" FAKETIME_NO_CACHE=1
        FAKETIME_DONT_FAKE_MONOTONIC=1)
}

# Sets the shift to $1 seconds. The file is replaced whole, so that no
# reading finds it half written.
fake_clock_shift() {
    printf '%+d\n' "$1" >"$fake_clock_file.new" && mv "$fake_clock_file.new" "$fake_clock_file" ||
        fail "cannot move the fake clock"
}

# Moves the program's clock so that its second $1 (seconds since the epoch)
# falls at the real second $2.
fake_clock_align() {
    fake_clock_shift $(($1 - $2))
}

# Moves the program's clock within its present minute, so that what it
# shows stays, and makes that minute end at the real second $1, less than
# a minute ahead.
fake_minute_ends_at() {
    local now shift
    now=$(date +%s)
    shift=$(cat "$fake_clock_file")
    fake_clock_align $(((now + shift) / 60 * 60 + 60)) "$1"
}

# Ends the script as skipped (ctest shows it so) unless it runs as root,
# which it needs for $1 (by default: to act as another account too).
needs_root() {
    [ "$(id -u)" = 0 ] && return 0
    echo "SKIP: runs as root, ${1:-to act as another account too}"
    exit 77
}

# Prints the id of the first top-level window whose column $1 in `wmctrl -lp`
# is $2 (3: process id, 5: title) once the window manager has mapped it.
find_window() {
    local wid
    for _ in $(seq 200); do
        wid=$(wmctrl -lp 2>/dev/null | awk -v f="$1" -v v="$2" '$f == v { print $1; exit }')
        if [ -n "$wid" ]; then
            echo "$wid"
            return 0
        fi
        sleep 0.05
    done
    return 1
}

window_of() { find_window 3 "$1"; }
# For programs that do not tell their process id.
window_titled() { find_window 5 "$1"; }

# Gives the focus to window $1 and checks that it took it.
focus() {
    xdotool windowactivate --sync "$1" >/dev/null 2>&1 || return 1
    [ "$(xdotool getactivewindow)" = "$(($1))" ]
}

# A working directory that holds the program's assets and nothing else.
make_workdir() {
    local dir
    dir=$(mktemp -d)
    ln -s "$1/IMAGE" "$dir/IMAGE"
    ln -s "$1/IMAGE_2X" "$dir/IMAGE_2X"
    ln -s "$1/SOUND" "$dir/SOUND"
    echo "$dir"
}

# Starts capture.py recording FIFO $1 (made here) into $2 and its log $3;
# sets recorder. Stop it with `kill $recorder; wait $recorder`.
start_recorder() {
    mkfifo "$1" || fail "mkfifo $1"
    python3 "$(dirname "${BASH_SOURCE[0]}")/capture.py" record "$1" "$2" "$3" &
    recorder=$!
    for _ in $(seq 200); do
        [ -e "$3" ] && return 0
        sleep 0.05
    done
    fail "the recorder did not start"
}

# Waits until window $1 shows the clock's picture: its top-left pixel is
# no longer black. Keys held before the first frame are not seen.
wait_drawn() {
    for _ in $(seq 200); do
        [ "$(import -window "$1" -crop 1x1+2+2 -depth 8 txt:- 2>/dev/null | grep -c '#000000')" = 0 ] && return 0
        sleep 0.05
    done
    return 1
}

# Holds key $1 for $2 seconds (default 0.08): the program polls held keys,
# so a plain `xdotool key` is over before a frame sees it. One xdotool call,
# so that its start-up does not lengthen the hold.
hold_key() {
    xdotool keydown "$1" sleep "${2:-0.08}" keyup "$1"
}

# Writes SOUND/$1, a sine tone of $2 seconds at $3 Hz; WAV files 16-bit.
tone() {
    local bits=""
    case $1 in *.wav) bits="-b 16" ;; esac
    sox -n -r 44100 -c 1 $bits "SOUND/$1" synth "$2" sine "$3" vol 0.5 || fail "sox: $1"
}

# SOUND/ as tones of a pitch of their own, so that each start and stop stands
# out in a capture; the alarm sounds are MP3 like the real ones. $1 is how
# long COMMIT and CANCEL last (default 0.25 s).
tone_sounds() {
    mkdir -p SOUND
    tone CURSOR_SOUND.wav 0.04 1400
    tone COMMIT.wav "${1:-0.25}" 1800
    tone CANCEL.wav "${1:-0.25}" 2300
    tone calling.mp3 1.0 523
    tone emargency_calling.mp3 1.0 740
    tone factory_siren1.mp3 1.0 988
}

# Settings of an earlier run in SAVE_DATA/ of the working folder: the
# hour, minutes and sound number files hold $1, $2 and $3 (printf formats).
saved_settings() {
    mkdir -p SAVE_DATA && printf "$1" >SAVE_DATA/hour.txt && printf "$2" >SAVE_DATA/minutes.txt &&
        printf "$3" >SAVE_DATA/alarm_sound_no.txt || fail "cannot write the settings"
}

# Waits up to $2 seconds for child process $1 to end and sets exit_status.
wait_exit() {
    local pid=$1 deadline=$((SECONDS + $2))
    while [ -e /proc/"$pid" ] && [ "$(awk '{ print $3 }' /proc/"$pid"/stat 2>/dev/null)" != Z ]; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.05
    done
    wait "$pid"
    exit_status=$?
}

# The clock finds its one-copy guard in the home that the password database
# gives its account, whatever HOME says. Sets `with_homes` to the start of a
# command line (for root) under which that database gives each uid $2, $4...
# the home after it, $3, $5...: a copy of /etc/passwd written to $1 and bound
# over it in a mount namespace of the command's own, so that the machine's
# accounts stay as they are. The command keeps the process id it is given.
account_homes() {
    local file=$1
    shift
    cp /etc/passwd "$file" || fail "cannot copy /etc/passwd"
    while [ $# -ge 2 ]; do
        awk -F: -v OFS=: -v uid="$1" -v home="$2" '$3 == uid { $6 = home; found = 1 } { print }
            END { if (!found) print "varnello-test-" uid, "x", uid, uid, "", home, "/usr/sbin/nologin" }' \
            "$file" >"$file.new" && mv "$file.new" "$file" || fail "cannot give uid $1 the home $2"
        shift 2
    done
    chmod 644 "$file"
    with_homes=(unshare --mount sh -c 'mount --bind "$0" /etc/passwd && exec "$@"' "$file")
}

# Sets `as_user` to the start of a command line that runs what follows as
# uid $1 (with the group of the same number and no other), whose account
# has the home $2, in a bare environment: HOME $2, the display, PATH,
# silent sound and a session bus that names nowhere, so that no library
# launches one. VAR=VALUE words may come first to add to it.
user_command() {
    account_homes "$(dirname "$2")/passwd.$1" "$1" "$2"
    as_user=("${with_homes[@]}" setpriv --reuid="$1" --regid="$1" --clear-groups
        env -i DISPLAY="$DISPLAY" HOME="$2" PATH=/usr/bin:/bin SDL_AUDIODRIVER=dummy
        DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null)
}

# ---- A PulseAudio server of the test's own, where what the sound server
# does is the point. It runs as the unprivileged user $PULSE_USER (nobody
# unless set), with a home and runtime folder under the folder given to
# pulse_prepare, and has one null sink, "test", whose monitor a recorder
# can read. Programs that talk to it run as that user too, with no session
# bus launched for them: "${pulse_env[@]}" is the prefix of their command
# line. Xvfb, started without -auth, takes
# that user's windows too. Only root can run these.

# Makes the folders under $1 (a fresh folder that the user can reach) and
# sets pulse_env.
pulse_prepare() {
    pulse_dir=$1
    local user=${PULSE_USER:-nobody}
    mkdir -p "$pulse_dir/home/.config/pulse" "$pulse_dir/run" || fail "pulse folders"
    # A client never starts a server of its own when none answers.
    echo "autospawn = no" >"$pulse_dir/home/.config/pulse/client.conf"
    cat >"$pulse_dir/server.pa" <<PA
load-module module-native-protocol-unix
load-module module-null-sink sink_name=test
set-default-sink test
load-module module-suspend-on-idle
PA
    chmod 755 "$pulse_dir"
    chmod 700 "$pulse_dir/run"
    chown -R "$user:$(id -gn "$user")" "$pulse_dir" || fail "chown to $user"
    account_homes "$pulse_dir/passwd" "$(id -u "$user")" "$pulse_dir/home"
    pulse_env=("${with_homes[@]}" setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups
        env -i HOME="$pulse_dir/home" XDG_RUNTIME_DIR="$pulse_dir/run" PATH=/usr/bin:/bin
        DISPLAY="${DISPLAY:-}" DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null)
}

# Starts the server and waits until it answers; sets pulse_pid and
# pulse_up (the real time it answered).
pulse_start() {
    "${pulse_env[@]}" pulseaudio -n -F "$pulse_dir/server.pa" --daemonize=no --exit-idle-time=-1 \
        --log-target=file:"$pulse_dir/server.log" &
    pulse_pid=$!
    for _ in $(seq 200); do
        if "${pulse_env[@]}" pactl info >/dev/null 2>&1; then
            pulse_up=$(date +%s.%N)
            return 0
        fi
        kill -0 "$pulse_pid" 2>/dev/null || break
        sleep 0.02
    done
    fail "the PulseAudio server did not start: $(tail -3 "$pulse_dir/server.log" 2>/dev/null)"
}

# Ends the server with signal $1 (TERM unless given) and waits for it.
pulse_stop() {
    kill -"${1:-TERM}" "$pulse_pid" 2>/dev/null
    wait "$pulse_pid" 2>/dev/null
}

# The state of the test sink: RUNNING, IDLE or SUSPENDED.
pulse_sink_state() {
    "${pulse_env[@]}" pactl list short sinks | awk '$2 == "test" { print $NF }'
}

# Sends the sink's monitor into the FIFO $1 of a recorder already started
# (start_recorder), from now until the server ends.
pulse_listen() {
    "${pulse_env[@]}" parecord --device=test.monitor --raw --format=s16le --rate=44100 --channels=2 \
        --latency-msec=10 >"$1" 2>/dev/null &
}

# ---- A session bus of a test's own, on which no service starts on demand:
# what owns a name is up to the test (the desktop's own configuration would
# start any notification server installed).

# Writes $1/bus.conf for a bus at $1/bus.
session_bus_config() {
    cat >"$1/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$1/bus</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
}

# Starts the bus of $1/bus.conf with the command prefix given after it, and
# waits until it listens.
session_bus_start() {
    local dir=$1
    shift
    "$@" dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile >"$dir/dbus.log" 2>&1 &
    for _ in $(seq 250); do
        [ -S "$dir/bus" ] && return 0
        sleep 0.02
    done
    fail "the session bus did not start"
}

# ---- A PipeWire session of the test's own, as a Debian desktop runs it:
# pipewire, wireplumber and pipewire-pulse on a session bus, as the
# unprivileged user $PULSE_USER (nobody unless set), with one null sink,
# "test", that pipewire itself makes from its configuration (a sink loaded
# through pipewire-pulse would end with it). Programs that talk to it run
# with the prefix "${pipewire_env[@]}", as that user. Only root can run these.

# Makes the folders under $1 (a fresh folder that the user can reach),
# starts the session bus in the runtime folder, and sets pipewire_env.
pipewire_prepare() {
    pw_dir=$1
    local user=${PULSE_USER:-nobody}
    # pipewire-pulse makes run/pulse unless it is there, and fails with
    # "File exists" when a client that asks whether it answers makes it in
    # between.
    mkdir -p "$pw_dir/home/.config/pulse" "$pw_dir/home/.config/pipewire/pipewire.conf.d" "$pw_dir/run/pulse" ||
        fail "pipewire folders"
    echo "autospawn = no" >"$pw_dir/home/.config/pulse/client.conf"
    cat >"$pw_dir/home/.config/pipewire/pipewire.conf.d/test-sink.conf" <<'CONF'
context.objects = [
    { factory = adapter
      args = {
          factory.name = support.null-audio-sink
          node.name = test
          media.class = Audio/Sink
          audio.position = [ FL FR ]
      }
    }
]
CONF
    session_bus_config "$pw_dir/run"
    chmod 755 "$pw_dir"
    chmod 700 "$pw_dir/run" "$pw_dir/run/pulse"
    chown -R "$user:$(id -gn "$user")" "$pw_dir" || fail "chown to $user"
    account_homes "$pw_dir/passwd" "$(id -u "$user")" "$pw_dir/home"
    pipewire_env=("${with_homes[@]}" setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups
        env -i HOME="$pw_dir/home" XDG_RUNTIME_DIR="$pw_dir/run" PATH=/usr/bin:/bin
        DBUS_SESSION_BUS_ADDRESS="unix:path=$pw_dir/run/bus" DISPLAY="${DISPLAY:-}")
    # wireplumber ends without a session bus, and streams then never start.
    session_bus_start "$pw_dir/run" "${pipewire_env[@]}"
}

# Runs the command after $1 every 20 ms until it succeeds, for 10 s at
# most; fails with $1 otherwise.
pipewire_wait() {
    local what=$1 deadline=$((SECONDS + 10))
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || fail "$what: $(tail -n 3 "$pw_dir"/*.log 2>&1)"
        sleep 0.02
    done
}

pipewire_answers() {
    "${pipewire_env[@]}" pw-cli info 0 >/dev/null 2>&1
}

pipewire_chose_sink() {
    "${pipewire_env[@]}" pw-metadata 0 default.audio.sink 2>/dev/null | grep -q '"name":"test"'
}

pipewire_pulse_answers() {
    "${pipewire_env[@]}" pactl info 2>/dev/null | grep -q "^Default Sink: test$"
}

# Starts the three servers and waits until the test sink is the default;
# sets pw_pids and pipewire_up (the real time they were started: a client of
# PipeWire's own may play before pipewire-pulse answers). Each starts once
# the one before it is ready, as wireplumber was seen to leave a stream
# unlinked for good that came while it started.
pipewire_start() {
    pipewire_up=$(date +%s.%N)
    "${pipewire_env[@]}" pipewire >>"$pw_dir/pipewire.log" 2>&1 &
    pw_pids=$!
    # The socket of a server just killed stays behind: only an answer counts.
    pipewire_wait "pipewire did not start" pipewire_answers
    "${pipewire_env[@]}" wireplumber >>"$pw_dir/wireplumber.log" 2>&1 &
    pw_pids="$pw_pids $!"
    pipewire_wait "wireplumber chose no sink" pipewire_chose_sink
    "${pipewire_env[@]}" pipewire-pulse >>"$pw_dir/pipewire-pulse.log" 2>&1 &
    pw_pids="$pw_pids $!"
    pipewire_wait "pipewire-pulse did not start" pipewire_pulse_answers
}

# Ends the three servers with signal $1 (TERM unless given); after a KILL
# of pipewire the others must go too, so they always go together.
pipewire_stop() {
    kill -"${1:-TERM}" $pw_pids 2>/dev/null
    wait $pw_pids 2>/dev/null
}

# Sends what the test sink plays into the FIFO $1 of a recorder already
# started (start_recorder), as 44.1 kHz S16LE stereo.
pipewire_listen() {
    "${pipewire_env[@]}" pw-record --target test -P '{ stream.capture.sink=true }' --rate 44100 --channels 2 \
        --format s16 --latency 10ms - >"$1" 2>/dev/null &
}

# The clock's streams playing into the sink: one line each.
pipewire_streams() {
    "${pipewire_env[@]}" pactl list short sink-inputs 2>/dev/null
}

# ---- A Wayland session of wayland-run.sh.

# Prints fields $2... of the sway window of process $1 (see sway_view.py);
# fails when the process has no mapped window.
sway_field() {
    swaymsg -t get_tree -r 2>/dev/null | python3 "$(dirname "${BASH_SOURCE[0]}")/sway_view.py" "$@"
}

# The same, once the window is mapped.
sway_view() {
    for _ in $(seq 200); do
        sway_field "$@" && return 0
        sleep 0.05
    done
    return 1
}

# Waits up to five seconds until field $2 of the sway window of process $1
# reads $3.
sway_await() {
    for _ in $(seq 100); do
        [ "$(sway_field "$1" "$2")" = "$3" ] && return 0
        sleep 0.05
    done
    return 1
}

# Waits until the sway window of process $1 shows the clock's picture: its
# top-left pixel is no longer black (see wait_drawn).
wl_wait_drawn() {
    local place x y
    for _ in $(seq 200); do
        if place=$(sway_field "$1" place); then
            x=${place%%,*}
            y=${place#*,}
            y=${y%% *}
            [ "$(grim -g "$((x + 2)),$((y + 2)) 1x1" - | convert - -depth 8 txt:- | grep -c '#000000')" = 0 ] &&
                return 0
        fi
        sleep 0.05
    done
    return 1
}

# Starts wl_keys (path $1) as the coprocess WL_KEYS: the seat's keyboard for
# the rest of the test.
wl_keyboard() {
    local reply
    coproc WL_KEYS { "$1"; }
    read -r -u "${WL_KEYS[0]}" reply && [ "$reply" = ready ] || fail "no keyboard on the seat"
}

# Holds key $1 (an xkb keysym name) for $2 seconds (default 0.08) on the
# focused window.
wl_hold_key() {
    local reply
    echo "$1 ${2:-0.08}" >&"${WL_KEYS[1]}"
    read -r -u "${WL_KEYS[0]}" reply && [ "$reply" = done ] || fail "wl_keys: $reply"
}

# Presses Escape in window $1 while watching the bell's square: its
# pictures go to the file `changes`, a line each, the first the one before
# the key. Sets `escape`, the real time of the key.
escape_watched() {
    local here _
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    python3 "$here/xprobe.py" watch "$1" 450 300 170 160 10 >changes &
    local watcher=$!
    for _ in $(seq 200); do
        [ "$(changes_seen)" -ge 1 ] && break
        sleep 0.02
    done
    escape=$(python3 "$here/xprobe.py" key Escape 0.2) || fail "cannot press Escape"
    for _ in $(seq 100); do
        [ "$(changes_seen)" -ge 2 ] && break
        sleep 0.02
    done
    kill $watcher
    wait $watcher
}
changes_seen() { [ -f changes ] && wc -l <changes || echo 0; }
