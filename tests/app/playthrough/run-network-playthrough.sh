#!/usr/bin/env bash
# The networked play-through: a host process serves the demo level
# (server.cfg) on its unprivileged port and plays network-host.script; a
# client process joins it on 127.0.0.1 (client.cfg) and plays
# network-client.script. The host waits for the client in its script
# (waituntil players 2), so the order of the starts does not matter beyond
# the host being first. The client's state lines show its own being beside
# the host's player and the host's player; the client walks by clicks (the
# server moves its being), picks up the coins by a click on their name (its
# money) and attacks the grey wolf beside the host's player by a click on
# it; the host's lines show the client's being, its walk (moved), the coins
# gone from the ground, the wolf as the client's target, the client's chat
# line in the console, the client's leaving, and the host running on. (Whether
# the client's blow hurts the wolf is the dice's: a miss is the game's own
# answer, so the wolf's wound is not awaited.)
# Both end with exit status 0.
#
# The world runs on the host: where the client's being has walked to after
# some of the client's passes depends on how many passes the host ran
# meanwhile. Both therefore keep one pace of the wall clock (TM_INPUT_PACE,
# PLAYTHROUGH_PACE milliseconds a pass, 50 when unset), slower than either
# runs on its own.
#
# Usage: run-network-playthrough.sh MKDEMO GAME WORK_FOLDER
# The video driver comes from the caller (SDL_VIDEODRIVER; dummy when unset);
# PLAYTHROUGH_PORT, when set, replaces the demo's port in both start
# configurations so that runs side by side do not meet.
set -euo pipefail

mkdemo=$(realpath "$1")
game=$(realpath "$2")
work=$3
here=$(cd "$(dirname "$0")" && pwd)
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
host_pid=
client_pid=

fail() {
    echo "run-network-playthrough: $*" >&2
    for side in server client; do
        for file in "$work/$side/output.txt" "$work/$side/${side}_log.txt"; do
            if [ -f "$file" ]; then
                echo "--- the last lines of $file" >&2
                tr -d '\r' < "$file" | tail -n 30 >&2
            fi
        done
    done
    [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null
    [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
"$mkdemo" "$work/server" > /dev/null || fail "mkdemo failed"
cp -r "$work/server" "$work/client"
for side in server client; do
    mkdir -p "$work/$side/documents" "$work/$side/config" "$work/$side/cache" "$work/$side/runtime" \
        "$work/$side/checkpoints"
    chmod 700 "$work/$side/runtime"
    sed -i -e 's/^WantMotionBlur=.*/WantMotionBlur=0\r/' "$work/$side/d3dparams.ini"
    if [ -n "${PLAYTHROUGH_PORT:-}" ]; then
        [[ "$PLAYTHROUGH_PORT" =~ ^[0-9]+$ ]] && [ "$PLAYTHROUGH_PORT" -ge 1024 ] && [ "$PLAYTHROUGH_PORT" -le 65535 ] ||
            fail "PLAYTHROUGH_PORT must be a port number from 1024 to 65535"
        sed -i -e "s/^net_port=.*/net_port=$PLAYTHROUGH_PORT\r/" "$work/$side/server.cfg" "$work/$side/client.cfg"
    fi
done

run_side() {
    local side=$1 config=$2 script=$3
    cd "$work/$side"
    exec env XDG_DOCUMENTS_DIR="$PWD/documents" XDG_CONFIG_HOME="$PWD/config" XDG_CACHE_HOME="$PWD/cache" \
        XDG_RUNTIME_DIR="$PWD/runtime" TM_INPUT_SCRIPT="$here/$script.script" \
        TM_INPUT_PACE="${PLAYTHROUGH_PACE:-50}" \
        TM_INPUT_EXPECTED="$here/$script.expected" TM_CHECKPOINT_DIR="$PWD/checkpoints" \
        timeout --kill-after=10 "${PLAYTHROUGH_TIMEOUT:-400}" "$game" "$config" > "$work/$side/output.txt" 2>&1
}

(run_side server server.cfg network-host) &
host_pid=$!
for _ in $(seq 1 600); do
    grep -q "INFO: Hosting the network game" "$work/server/server_log.txt" 2>/dev/null && break
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
done
grep -q "INFO: Hosting the network game" "$work/server/server_log.txt" 2>/dev/null || fail "the host did not start"

(run_side client client.cfg network-client) &
client_pid=$!
status=0
wait "$client_pid" || status=$?
client_pid=
cat "$work/client/output.txt"
[ "$status" -eq 0 ] || fail "the client ended with $status"
status=0
wait "$host_pid" || status=$?
host_pid=
cat "$work/server/output.txt"
[ "$status" -eq 0 ] || fail "the host ended with $status"

tr -d '\r' < "$work/server/server_log.txt" | grep -q "INFO: Network player left: slot 1, reason 1" ||
    fail "the host did not see the client leave normally"
for log in "$work/server/server_log.txt" "$work/client/client_log.txt"; do
    if tr -d '\r' < "$log" | grep "ERROR" | grep -v 'Graphics\\map_' | grep -qv "NEGATIVE TIME SHIFT"; then
        fail "$log has an error line"
    fi
done
echo "run-network-playthrough: the client joined, walked, picked up the coins, attacked the wolf, chatted and left; the host saw it and ran on"
