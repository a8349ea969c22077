#!/bin/sh
# Packs the Windows build into BUILD/varnello-windows-x64.zip: one folder
# holding varnello.exe, the DLLs it needs, the pictures (also at twice the
# size, for dense screens), the sounds, the font, and the licence texts of
# everything in it.
# Usage: tools/windows/make-zip.sh BUILD PREFIX
set -eu
build=$(cd "$1" && pwd)
prefix=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
font_dir=/usr/share/fonts/opentype/ipafont-gothic
stage=$build/zip/varnello
rm -rf "$build/zip"
mkdir -p "$stage/licenses/IPAGothic"
cp "$build/varnello.exe" "$prefix"/bin/*.dll "$font_dir/ipag.ttf" "$stage/"
cp -r "$root/IMAGE" "$root/IMAGE_2X" "$root/SOUND" "$stage/"
cp -r "$prefix"/licenses/* "$stage/licenses/"
cp /usr/share/doc/fonts-ipafont-gothic/copyright "$stage/licenses/IPAGothic/debian-copyright"
cp /usr/share/doc/fonts-ipafont-gothic/Readme_IPAfont*.txt "$stage/licenses/IPAGothic/"
imports() {
    for f in "$stage"/*.exe "$stage"/*.dll; do
        x86_64-w64-mingw32-objdump -p "$f" | awk '/DLL Name:/ { print $3 }'
    done | sort -u
}
# Only the DLLs that the program asks for, itself or through another: the
# libraries' build makes some that the clock does not use.
while :; do
    needed=$(imports)
    unused=0
    for f in "$stage"/*.dll; do
        echo "$needed" | grep -qixF "$(basename "$f")" && continue
        rm "$f"
        unused=1
    done
    [ $unused = 0 ] && break
done
# The clock mixes its sounds itself: the mixer library built beside the
# others is not shipped, nor its licence.
[ -f "$stage/SDL2_mixer.dll" ] || rm -rf "$stage/licenses/SDL2_mixer"
# Every DLL the program or another DLL asks for must be in the folder or be
# part of Windows itself.
imports | while read -r dll; do
    [ -f "$stage/$dll" ] && continue
    case $(echo "$dll" | tr 'A-Z' 'a-z') in
    kernel32.dll | user32.dll | gdi32.dll | msvcrt.dll | advapi32.dll | shell32.dll | ole32.dll | oleaut32.dll | \
        imm32.dll | version.dll | winmm.dll | setupapi.dll | dinput8.dll | msimg32.dll | shlwapi.dll | oleacc.dll) ;;
    *) echo "make-zip: $dll is needed but not in the folder" >&2; exit 1 ;;
    esac
done
rm -f "$build/varnello-windows-x64.zip"
(cd "$build/zip" && cmake -E tar cf "$build/varnello-windows-x64.zip" --format=zip varnello)
echo "$build/varnello-windows-x64.zip"
