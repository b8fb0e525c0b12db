#!/bin/sh
# Usage: scripts/xvfb-test.sh [-a] [-s SERVER-ARGS] COMMAND [ARGUMENT...]
#
# Runs COMMAND on an X server of its own (Xvfb) and returns its exit status,
# as "xvfb-run -a -s SERVER-ARGS COMMAND..." does, for GUI tests that start
# side by side. xvfb-run -a picks the display number itself by looking for a
# number without a lock file, and when another server takes that number before
# its own server starts it tries the next, at most ten times: with many tests
# starting at once it runs out of tries and then runs the command on the last
# display it tried, another test's, whose cookie it lacks ("could not connect
# to display"). Here the server picks a free display itself (-displayfd),
# taking its lock file atomically.
# -a is accepted (and implied) so that the options read as xvfb-run's.
set -eu

server_args="-screen 0 1280x1024x24"
while [ $# -gt 0 ]; do
    case "$1" in
        -a) shift ;;
        -s) [ $# -ge 2 ] || break; server_args="$2"; shift 2 ;;
        --) shift; break ;;
        *) break ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: $0 [-a] [-s server-args] command [argument...]" >&2
    exit 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-test.XXXXXX")
server=""
clean_up() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || :
        wait "$server" 2>/dev/null || :
    fi
    rm -rf "$dir"
}
trap clean_up EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The server takes every cookie of its authority file, whatever display the
# entry names; the client's entry for the chosen display is added below.
cookie=$(mcookie)
: >"$dir/authority"
xauth -q -f "$dir/authority" add :0 . "$cookie"
mkfifo "$dir/display"
# shellcheck disable=SC2086 # the server arguments are words
Xvfb -displayfd 3 $server_args -nolisten tcp -auth "$dir/authority" 3>"$dir/display" 2>"$dir/log" &
server=$!
# The server writes its display number once it accepts connections, or closes
# the pipe when it fails.
display=""
read -r display <"$dir/display" || :
case "$display" in
    '' | *[!0-9]*)
        echo "$0: Xvfb failed to start:" >&2
        cat "$dir/log" >&2
        exit 1
        ;;
esac
xauth -q -f "$dir/authority" add ":$display" . "$cookie"

# Without a session bus address, the first D-Bus client (Qt's accessibility
# bridge, on a widget's first accessible change) has libdbus fork a helper to
# find one; in a process with other threads running that child can hang before
# its exec, and the test with it. A bus socket that does not exist makes the
# client fail at once, as on a machine without a session bus. The test may name
# a bus of its own.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-session-bus"
    export DBUS_SESSION_BUS_ADDRESS
fi

set +e
DISPLAY=":$display" XAUTHORITY="$dir/authority" "$@"
status=$?
set -e
exit "$status"
