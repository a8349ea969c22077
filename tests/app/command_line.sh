#!/bin/bash
# The command line: --help and --version print and end with 0, anything else
# prints the usage on stderr and ends with 2, and none of them opens a window
# (there is no display here: a window would end the program with 255) or
# writes a file.
set -u
bin=$1
version=$2
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

usage_line="Usage: varnello [--help | --version]"
# arguments ; exit status ; first line of stdout ; first line of stderr
cases=(
    "--help;0;$usage_line;"
    "--version;0;varnello $version;"
    "--help --version;0;$usage_line;"
    "--version --help;0;varnello $version;"
    "--bogus;2;;varnello: unknown option '--bogus'"
    "-h;2;;varnello: unknown option '-h'"
    "now --help;2;;varnello: unknown option 'now'"
)
for case in "${cases[@]}"; do
    IFS=';' read -r args status out err <<<"$case"
    # shellcheck disable=SC2086
    env -u DISPLAY "$bin" $args >stdout 2>stderr
    got=$?
    [ "$got" = "$status" ] || fail "'$args' ended with $got, not $status"
    [ "$(head -n1 stdout)" = "$out" ] || fail "'$args' printed '$(head -n1 stdout)' first"
    [ "$(head -n1 stderr)" = "$err" ] || fail "'$args' said '$(head -n1 stderr)' first on stderr"
    if [ "$status" = 2 ]; then
        [ "$(sed -n 2p stderr)" = "$usage_line" ] || fail "'$args' gave no usage on stderr"
    fi
    rm stdout stderr
    [ -z "$(ls -A)" ] || fail "'$args' left $(ls -A)"
done
echo "command line checks passed"
