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
# With PLAYTHROUGH_HOSTILE=1 the game is played beside hostile peers
# (hostilepeers, built beside MKDEMO): 30 connections that never say hello
# and 500 connection requests a second that never finish ENet's handshake
# (as sent with forged source addresses), from before the client starts,
# and three clients that join once the client has its slot and flood the
# server with keep-alives; the server drops them (the silent ones when their
# time to say hello is up, the requests when their time to finish the
# handshake is up or newer ones need their room, the flooders for flooding)
# and they come back, for the whole run. The host and the client
# then play network-host-hostile.script and network-client-hostile.script:
# the client joins, walks, picks up the coins, chats and leaves (the wolf is
# left out: its way depends on the host's pace, which the hostile peers
# change), the host waits for the client's character rather than for a count
# of players (the flooders are players too) and no checkpoint counts the
# players. The run fails when the server dropped the client for anything but
# its leaving.
#
# Usage: run-network-playthrough.sh MKDEMO GAME WORK_FOLDER
# The video driver comes from the caller (SDL_VIDEODRIVER; dummy when unset);
# PLAYTHROUGH_PORT, when set, replaces the demo's port in both start
# configurations so that runs side by side do not meet.
#
# A side that stops making progress has hung: each game tells the script
# lines it moves to and every 100 passes (TM_INPUT_PROGRESS), and when
# nothing new comes for PLAYTHROUGH_STALL seconds (300 when unset) it is
# ended. The whole run has no limit of its own: a loaded machine only
# takes longer, and the waits for the host's lines last while the games run.
set -euo pipefail

mkdemo=$(realpath "$1")
game=$(realpath "$2")
work=$3
here=$(cd "$(dirname "$0")" && pwd)
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
hostile=${PLAYTHROUGH_HOSTILE:-0}
hostile_peers="$(dirname "$mkdemo")/hostilepeers"
host_pid=
client_pid=
silent_pid=
flood_pid=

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
    # A side that has ended already must not keep the others from ending.
    for pid in "$host_pid" "$client_pid" "$silent_pid" "$flood_pid"; do
        [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    done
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
    local side=$1 config=$2 script=$3 expected=$4
    cd "$work/$side"
    exec env XDG_DOCUMENTS_DIR="$PWD/documents" XDG_CONFIG_HOME="$PWD/config" XDG_CACHE_HOME="$PWD/cache" \
        XDG_RUNTIME_DIR="$PWD/runtime" TM_INPUT_SCRIPT="$here/$script.script" \
        TM_INPUT_PACE="${PLAYTHROUGH_PACE:-50}" \
        TM_INPUT_EXPECTED="$here/$expected.expected" TM_CHECKPOINT_DIR="$PWD/checkpoints" \
        TM_INPUT_PROGRESS="$PWD/progress.txt" \
        bash "$here/../../../scripts/run-watched.sh" "$stall" "$PWD/progress.txt" "$game" "$config" \
        > "$work/$side/output.txt" 2>&1
}

# Fails with the side's exit status; a side ended as hung is named with the
# script line it stood on.
check_side() {
    local folder=$1 side=$2 script=$3 status=$4 pass line
    [ "$status" -eq 0 ] && return 0
    if [ "$status" -eq 124 ]; then
        read -r _ pass _ line < <(tail -n 1 "$work/$folder/progress.txt") || true
        fail "the $side made no progress for $stall s${line:+ on line $line of $script.script (pass $pass)}: ended as hung"
    fi
    fail "the $side ended with $status"
}

# Waits for a line in the server's log while the games of the given process
# ids run (a game that stops making progress is ended by its watcher).
wait_for_server() {
    local log="$work/server/server_log.txt" line=$1 pid
    shift
    for (( ; ; )); do
        [ -f "$log" ] && tr -d '\r' < "$log" | grep -q "$line" && return 0
        for pid in "$@"; do
            kill -0 "$pid" 2>/dev/null || break 2
        done
        sleep 0.1
    done
    [ -f "$log" ] && tr -d '\r' < "$log" | grep -q "$line"
}

# The hostile peers, SILENT and FLOODERS of them (and REQUESTS a second),
# until they are told to stop.
start_hostile() {
    "$hostile_peers" "$port" "$1" "$2" 10000 "${3:-0}" > "$work/hostile-$1-$2.txt" 2>&1 &
}

host_script=network-host
client_script=network-client
if [ "$hostile" = 1 ]; then
    [ -x "$hostile_peers" ] || fail "no hostilepeers beside $mkdemo"
    host_script=network-host-hostile
    client_script=network-client-hostile
fi
port=$(tr -d '\r' < "$work/server/server.cfg" | sed -n 's/^net_port=//p')
stall=${PLAYTHROUGH_STALL:-300}
for side in server client; do
    : > "$work/$side/progress.txt"
done

(run_side server server.cfg "$host_script" "$host_script") &
host_pid=$!
wait_for_server "INFO: Hosting the network game" "$host_pid" || fail "the host did not start"

# The silent connections are open long before the client, which starts its
# game first, then searches and joins; the flooders come once it has its
# slot, and flood the rest of its joining and its play.
if [ "$hostile" = 1 ]; then
    start_hostile 30 0 500
    silent_pid=$!
fi
(run_side client client.cfg "$client_script" "$client_script") &
client_pid=$!
if [ "$hostile" = 1 ]; then
    wait_for_server "INFO: Network player joined: slot 1," "$host_pid" "$client_pid" || fail "the client did not get its slot"
    start_hostile 0 3
    flood_pid=$!
fi
status=0
wait "$client_pid" || status=$?
client_pid=
cat "$work/client/output.txt"
check_side client client "$client_script" "$status"
status=0
wait "$host_pid" || status=$?
host_pid=
cat "$work/server/output.txt"
check_side server host "$host_script" "$status"
if [ "$hostile" = 1 ]; then
    for pid in "$silent_pid" "$flood_pid"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" || fail "hostilepeers ended with $?"
    done
    silent_pid=
    flood_pid=
    silent=$(cat "$work/hostile-30-0.txt")
    flood=$(cat "$work/hostile-0-3.txt")
    echo "$silent"
    echo "$flood"
    [[ "$silent" =~ ([0-9]+)\ dropped\ by\ the\ server\; ]] && [ "${BASH_REMATCH[1]}" -gt 0 ] ||
        fail "the server dropped none of the silent connections"
    [[ "$silent" =~ ([0-9]+)\ of\ them\ answered ]] && [ "${BASH_REMATCH[1]}" -gt 0 ] ||
        fail "the server answered none of the connection requests"
    [[ "$flood" =~ flooders\ ([0-9]+)\ joined ]] && [ "${BASH_REMATCH[1]}" -gt 0 ] || fail "no flooder joined"
    # Up to the client's leaving: a flooder may take its slot after it.
    if tr -d '\r' < "$work/server/server_log.txt" | sed -n '1,/INFO: Network player left: slot 1, reason 1/p' |
        grep -E "Network player (timed out|dropped for [a-z ]+): slot 1( |$)"; then
        fail "the server dropped the client"
    fi
    echo "run-network-playthrough: the server dropped flooders $(tr -d '\r' < "$work/server/server_log.txt" |
        grep -c "dropped for flooding") times"
fi

tr -d '\r' < "$work/server/server_log.txt" | grep -q "INFO: Network player left: slot 1, reason 1" ||
    fail "the host did not see the client leave normally"
for log in "$work/server/server_log.txt" "$work/client/client_log.txt"; do
    if tr -d '\r' < "$log" | grep "ERROR" | grep -v 'Graphics\\map_' | grep -qv "NEGATIVE TIME SHIFT"; then
        fail "$log has an error line"
    fi
done
if [ "$hostile" = 1 ]; then
    echo "run-network-playthrough: beside silent connections, unacknowledged connection requests and flooders, the client joined, walked, picked up the coins, chatted and left; the host saw it and ran on"
else
    echo "run-network-playthrough: the client joined, walked, picked up the coins, attacked the wolf, chatted and left; the host saw it and ran on"
fi
