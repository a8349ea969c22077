#!/bin/sh
# Installs the Debian packages that building, running and testing the clock need.
# Only what is missing is installed, so a second run costs nothing.
# --package adds what making the Debian package needs, --windows what the
# Windows build needs: the cross-compilers, what tools/windows/build-deps.sh
# builds the libraries with, NSIS for the setup program and wine for the
# tests; --test adds all of that and what the tests need.
set -e
packages="g++ cmake make pkg-config
libsdl2-dev libmpg123-dev libcairo2-dev libfreetype-dev libfontconfig-dev
libjpeg-dev libpng-dev libx11-dev libxext-dev libxss-dev libwayland-dev wayland-protocols libasound2-dev libsystemd-dev
libatk1.0-dev libatk-bridge2.0-dev
fonts-ipafont-gothic fonts-dejavu-core"
package_tools="dpkg-dev file"
windows_tools="g++-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64
ninja-build meson nasm xz-utils bzip2 dpkg-dev nsis wine wine64 libgtest-dev"
test_tools="libbenchmark-dev clang libclang-rt-14-dev ccache libsdl2-mixer-2.0-0
xvfb openbox xdotool wmctrl x11-apps x11-utils x11-xserver-utils imagemagick sox libsox-fmt-mp3 faketime
libmp3lame-dev fonts-dejavu-extra procps util-linux strace python3 libcap2-bin
desktop-file-utils appstream lintian man-db bsdextrautils pulseaudio pulseaudio-utils
pipewire pipewire-bin wireplumber pipewire-pulse dbus-daemon dbus-bin dbus-x11 dunst python3-dbus
sway xwayland grim weston libxkbcommon-dev at-spi2-core python3-pyatspi orca speech-dispatcher"
case "${1:-}" in
"") ;;
--package)
    packages="$packages $package_tools"
    ;;
--windows)
    packages="$packages $windows_tools"
    ;;
--test)
    packages="$packages $package_tools $windows_tools $test_tools"
    ;;
*)
    echo "usage: tools/install-deps.sh [--package | --windows | --test]" >&2
    exit 2
    ;;
esac
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
