#!/bin/bash
# The Debian package as a packager and a user meet it: cpack -G DEB from the
# build, lintian without errors, the dependencies found from the shared
# libraries plus the font, apt-get install of the file, the clock from /usr
# for two users (users.sh), and apt-get remove leaving none of its files.
# Prints the package's size, its Depends line and lintian's remarks.
# Usage: package.sh BUILD_DIR APP_ID   (as root, on an X display with a WM)
set -u
build=$1
app_id=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/lib.sh"
needs_root "to install the package"

installed() { dpkg-query -W -f='${Status}' varnello 2>/dev/null | grep -q "ok installed"; }
installed && fail "a varnello package is installed already, and the test would remove it"
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y "$@" >"$work/apt.log" 2>&1; }

work=$(mktemp -d)
trap 'installed && apt_get remove varnello; rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(tail -5 "$work/cpack.log")"
deb=$(ls "$work"/varnello_*.deb) || fail "cpack made no package"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
echo "Depends: $depends"
for needed in fonts-ipafont-gothic libcap2-bin libsdl2-2.0-0 libmpg123-0 libcairo2 libx11-6 libsystemd0 libc6; do
    grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed"
done

lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1
status=$?
grep -v "running with root privileges" "$work/lintian.txt"
[ $status = 0 ] || fail "lintian found errors"

apt_get install "$deb" || fail "apt-get install: $(tail -5 "$work/apt.log")"
files=$(dpkg -L varnello)
[ "$(/usr/bin/varnello --version)" = "varnello $(dpkg-deb -f "$deb" Version)" ] ||
    fail "the installed program is not the packaged version"
bash "$here/users.sh" /usr "$app_id" || exit 1

# The helper alone holds a capability: to set the timer that wakes the
# machine (users.sh sees it do so for each user).
getcap /usr/bin/varnello-wake | grep -q "cap_wake_alarm=ep" || fail "the helper lacks its capability"
[ -z "$(getcap /usr/bin/varnello)" ] || fail "the clock itself holds a capability"

apt_get remove varnello || fail "apt-get remove: $(tail -5 "$work/apt.log")"
installed && fail "the package is still installed"
for file in $files; do
    [ -d "$file" ] || [ ! -e "$file" ] || fail "$file is still there"
done
[ ! -e /usr/share/varnello ] || fail "/usr/share/varnello is still there"
echo "package checks passed"
