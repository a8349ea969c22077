#!/bin/sh
# Makes BUILD/varnello-setup-x64.exe from the folder that make-zip.sh packed
# (BUILD/zip/varnello): installer.nsi with the list of that folder's files,
# written here so that the uninstaller removes the same files.
# Usage: tools/windows/make-installer.sh BUILD VERSION
set -eu
build=$(cd "$1" && pwd)
version=$2
here=$(cd "$(dirname "$0")" && pwd)
stage=$build/zip/varnello
out=$build/installer
[ -f "$stage/varnello.exe" ] || { echo "make-installer: no packed folder in $stage" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"

# NSIS reads '$' as the start of a variable; a '"' would end the string.
files=$(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
folders=$(cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort -r)
case "$files" in *'"'*) echo "make-installer: a file name holds a quote" >&2; exit 1 ;; esac
win() { printf '%s' "$1" | sed 's|\$|$$|g; s|/|\\|g'; }
{
    echo '!macro InstallFiles'
    last=-
    printf '%s\n' "$files" | while IFS= read -r f; do
        dir=$(dirname "$f")
        if [ "$dir" != "$last" ]; then
            [ "$dir" = . ] && to='$INSTDIR' || to="\$INSTDIR\\$(win "$dir")"
            printf '    SetOutPath "%s"\n' "$to"
            last=$dir
        fi
        printf '    File "%s"\n' "$(printf '%s' "$stage/$f" | sed 's|\$|$$|g')"
    done
    echo '!macroend'
    echo '!macro RemoveFiles'
    printf '%s\n' "$files" | while IFS= read -r f; do printf '    Delete "$INSTDIR\\%s"\n' "$(win "$f")"; done
    printf '%s\n' "$folders" | while IFS= read -r d; do printf '    RMDir "$INSTDIR\\%s"\n' "$(win "$d")"; done
    echo '!macroend'
} >"$out/files.nsh"

size_kb=$(( ($(cd "$stage" && find . -type f -printf '%s\n' | awk '{ s += $1 } END { print s }') + 1023) / 1024 ))
makensis -V2 -WX -DVERSION="$version" -DSTAGE="$stage" -DFILES="$out/files.nsh" -DSIZE_KB="$size_kb" \
    -DICON="$here/../../icon/varnello.ico" -DOUTFILE="$build/varnello-setup-x64.exe" "$here/installer.nsi"
echo "$build/varnello-setup-x64.exe"
