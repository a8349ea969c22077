#!/bin/sh
# Installs the Debian packages that building, running and testing the clock need.
# Only what is missing is installed, so a second run costs nothing.
set -e
packages="g++ cmake make pkg-config
libsdl2-dev libsdl2-mixer-dev libx11-dev libcairo2-dev libfreetype-dev libfontconfig-dev
libjpeg-dev libpng-dev fonts-ipafont-gothic fonts-dejavu-core"
if [ "$1" = "--test" ]; then
    packages="$packages libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
xvfb openbox xdotool wmctrl x11-apps x11-utils imagemagick sox libsox-fmt-mp3 faketime
libmp3lame-dev fonts-dejavu-extra procps util-linux strace python3"
fi
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
