#!/bin/bash
# Runs a command in a private headless Wayland session and passes on its exit
# status: sway by default, weston with --weston first. Either draws with
# pixman on one 1600 x 1200 output and offers Xwayland. The compositor and the
# command run as an unprivileged user, as desktop sessions do: `nobody` when
# this is started as root, else the caller. The command finds the session in
# WAYLAND_DISPLAY, XDG_RUNTIME_DIR and DISPLAY (Xwayland), SWAYSOCK under
# sway, and the compositor's log in WAYLAND_RUN_LOG. Each call gets a session
# of its own.
set -u
compositor=sway
if [ "${1:-}" = "--weston" ]; then compositor=weston; shift; fi

tmp=$(mktemp -d)
cleanup() {
    [ -n "${cpid:-}" ] && kill "$cpid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

mkdir -p "$tmp/home" "$tmp/run"
chmod 755 "$tmp"
chmod 700 "$tmp/run"
as_user=()
if [ "$(id -u)" = 0 ]; then
    chown -R nobody:"$(id -gn nobody)" "$tmp" || exit 1
    # The session's home is nobody's account's, where the clock keeps its
    # one-copy guard.
    . "$(dirname "$0")/lib.sh"
    account_homes "$tmp/passwd" "$(id -u nobody)" "$tmp/home"
    as_user=("${with_homes[@]}" setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
fi
session=(env -i HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" PATH=/usr/bin:/bin LANG=C.UTF-8
    WAYLAND_RUN_LOG="$tmp/compositor.log")

# Waits up to ten seconds for the command $@ to succeed.
await() {
    for _ in $(seq 200); do
        "$@" && return 0
        kill -0 "$cpid" 2>/dev/null || break
        sleep 0.05
    done
    echo "wayland-run: $compositor did not start" >&2
    tail -5 "$tmp/compositor.log" >&2
    exit 1
}
socket_up() { compgen -G "$tmp/run/$1" >/dev/null; }

if [ "$compositor" = sway ]; then
    cat >"$tmp/config" <<CONFIG
output HEADLESS-1 resolution 1600x1200
xwayland enable
CONFIG
    "${as_user[@]}" "${session[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        sway -c "$tmp/config" >"$tmp/compositor.log" 2>&1 &
    cpid=$!
    await socket_up 'sway-ipc.*.sock'
    await socket_up 'wayland-*.lock'
    sock=$(compgen -G "$tmp/run/sway-ipc.*.sock")
    session+=(SWAYSOCK="$sock")
    # Sway names the display that its Xwayland will take in its own
    # environment, which only the programs it starts inherit.
    "${as_user[@]}" "${session[@]}" swaymsg -q exec "printf %s \"\$DISPLAY\" >$tmp/display"
    await test -s "$tmp/display"
else
    "${as_user[@]}" "${session[@]}" weston --backend=headless-backend.so --use-pixman --xwayland \
        --width=1600 --height=1200 --socket=wayland-1 --log="$tmp/compositor.log" 2>"$tmp/stderr.log" &
    cpid=$!
    await socket_up 'wayland-1.lock'
    await grep -q "xserver listening on display" "$tmp/compositor.log"
    sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$tmp/compositor.log" | head -n1 >"$tmp/display"
fi
wayland=$(basename "$(compgen -G "$tmp/run/wayland-*.lock")" .lock)

"${as_user[@]}" "${session[@]}" WAYLAND_DISPLAY="$wayland" DISPLAY="$(cat "$tmp/display")" "$@"
