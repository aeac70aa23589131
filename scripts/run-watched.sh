#!/usr/bin/env bash
# Runs a command that shows its progress by writing to a file, and ends it
# when the file has not grown for LIMIT seconds: a run that makes no progress
# has hung, however long a slow or loaded machine takes for the whole.
#
# Usage: run-watched.sh LIMIT FILE COMMAND [ARGUMENT...]
# The exit status is the command's, or 124 when it was ended as hung (asked
# to end, and killed 10 seconds later if it had not).
set -euo pipefail

limit=$1
file=$2
shift 2

ended=$(mktemp)
trap 'rm -f "$ended"' EXIT
"$@" &
command=$!
# Ended from outside, the command ends too.
trap 'kill "$command" 2> /dev/null || true; exit 143' TERM INT
(
    size=-1
    idle=0
    while kill -0 "$command" 2> /dev/null; do
        sleep 1
        now=$(stat -c %s "$file" 2> /dev/null || echo 0)
        if [ "$now" != "$size" ]; then
            size=$now
            idle=0
        elif [ $((idle += 1)) -ge "$limit" ]; then
            echo hung > "$ended"
            kill "$command" 2> /dev/null || true
            sleep 10
            kill -9 "$command" 2> /dev/null || true
            exit 0
        fi
    done
) &
watcher=$!
status=0
wait "$command" || status=$?
kill "$watcher" 2> /dev/null || true
wait "$watcher" 2> /dev/null || true
if [ -s "$ended" ]; then
    exit 124
fi
exit "$status"
