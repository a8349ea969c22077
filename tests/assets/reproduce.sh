#!/bin/sh
# Runs the asset generator into a fresh directory and compares every file it
# writes with the committed one, byte for byte.
# Usage: reproduce.sh MAKE_ASSETS REPO_ROOT
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$1" "$tmp" || { echo "reproduce: the generator failed" >&2; exit 1; }
status=0
count=0
for made in "$tmp"/IMAGE/* "$tmp"/IMAGE_2X/* "$tmp"/SOUND/* "$tmp"/icon/*; do
    name=${made#"$tmp"/}
    count=$((count + 1))
    cmp -s "$made" "$2/$name" || { echo "reproduce: $name differs from the committed file" >&2; status=1; }
done
[ "$count" -eq 35 ] || { echo "reproduce: the generator wrote $count files, not 35" >&2; status=1; }
exit $status
