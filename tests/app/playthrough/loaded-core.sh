# Sourced by the play-through runners. With PLAYTHROUGH_LOAD=1, sets `pin`
# to a command prefix that pins a program to one core of those this script
# may use (the first or the last, as asked) and keeps that core busy while
# this script runs; otherwise `pin` stays empty.
pin=()
if [ "${PLAYTHROUGH_LOAD:-0}" = 1 ]; then
    if [ "${1:-first}" = last ]; then
        core=$(taskset -pc $$ | sed -e 's/.*: *//' -e 's/.*[,-]//')
    else
        core=$(taskset -pc $$ | sed -e 's/.*: *//' -e 's/[,-].*//')
    fi
    # Busy while this script runs: it ends with it, however this script ends.
    taskset -c "$core" sh -c 'while kill -0 "$1" 2> /dev/null; do :; done' busy $$ &
    busy_core_pid=$!
    trap 'kill "$busy_core_pid" 2> /dev/null || true' EXIT
    pin=(taskset -c "$core")
fi
