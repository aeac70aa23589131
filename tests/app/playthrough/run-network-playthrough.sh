#!/usr/bin/env bash
# The networked play-through: a host process serves the demo level
# (server.cfg) on its unprivileged port and plays network-host.script; a
# client process joins it on 127.0.0.1 (client.cfg) and plays
# network-client.script. The host waits for the client in its script
# (waituntil players 2), so the order of the starts does not matter beyond
# the host being first. The client's state lines show its own being beside
# the host's player and the host's player; the client attacks the grey wolf
# by a click on it, wherever it fights then (the cursor follows it), picks up
# the amber stone by a click on its name (into its bag), walks toward the
# elder, who comes to greet it, and says farewell; the host's lines show the
# client's being, the wolf as the client's target, its walk (moved), the
# amber stone gone from the ground, the client's chat line in the console,
# the client's leaving, and the host running on. Meanwhile the archer of the
# watch has greeted the host: the host's dialogue keeps his word while the
# client's talk begins and ends, and the host's click ends it. (Whether the
# client's blow hurts the wolf is the dice's: a miss is the game's own
# answer, so the wolf's wound is not awaited.)
# Both end with exit status 0. Each plays in a window of its player's
# display mode (the host 1024 x 768, the client 800 x 600), and every
# checkpoint of the running game sees the whole HUD in it. Before it leaves,
# the client stays in its game menu, with the question to leave the game up
# (which stops its game clock), for 42 seconds of the wall clock or more:
# longer than a silent player is kept; it comes back still in the game.
#
# The world runs on the host: where the client's being has walked to after
# some of the client's passes, and where the wolf and the villagers are when
# the client joins, depend on how many passes the host ran meanwhile. Both
# therefore keep one pace of the wall clock (TM_INPUT_PACE, PLAYTHROUGH_PACE
# milliseconds a pass, 50 when unset), slower than either runs on its own,
# and the scripts wait for what the world shows rather than for passes.
#
# With PLAYTHROUGH_HOSTILE=1 the game is played beside hostile peers
# (hostilepeers, built beside MKDEMO): 30 connections that never say hello
# and 500 connection requests a second that never finish ENet's handshake
# (as sent with forged source addresses), from before the client starts,
# and three clients that join once the client has its slot and flood the
# server with keep-alives, and one that floods it with chat lines (1,000 a
# second, each of 999 characters), which the server would pass on to the
# client; the server drops them (the silent ones when their time to say
# hello is up, the requests when their time to finish the handshake is up or
# newer ones need their room, the flooders for flooding) and they come back,
# for the whole run, the chat flood until the client waits for the amber stone it
# picks up (so that the last chat lines are the client's). The host and the
# client
# then play network-host-hostile.script and network-client-hostile.script:
# the client joins, walks, picks up the amber stone, chats and leaves (the wolf is
# left out: its way depends on the host's pace, which the hostile peers
# change), the host waits for the client's character rather than for a count
# of players (the flooders are players too) and no checkpoint counts the
# players. The client's menu is left out there.
# Either way the run fails when the server dropped the client for anything
# but its leaving.
#
# NAME, when given, plays another networked game instead (the hostile peers
# are for the first alone):
#  - network-deathmatch: the demo's deathmatch.cfg hosts a deathmatch in the
#    hills and plays network-deathmatch-host.script; the client starts once
#    the host's script waits for the players (its first "waituntil players"
#    line), joins and plays network-deathmatch-client.script; both windows
#    are 1024 x 768;
#  - network-party: the same game as a cooperative one (deathmatch.cfg with
#    gametype=server_coop) with network-party-host.script and
#    network-party-client.script.
#
# These two are played once: their state lines are kept in
# WORK_FOLDER/checkpoints.txt, and when PLAYTHROUGH_REFERENCE names a folder
# that holds NAME.txt (./test.sh's X pass played it) the run ends at once
# with status 77, skipped, unless PLAYTHROUGH_AGAIN=1 asks for it.
#
# PLAYTHROUGH_LOAD=1 runs the host and the client on one core of those this
# script may use, beside a busy process on that core (as run-playthrough.sh
# runs its game): every thread of both games then waits for the processor at
# moments of its own, and the run must come out the same. It takes the last
# of those cores, run-playthrough.sh the first, so that CTest's loaded
# play-throughs do not share one.
#
# Usage: run-network-playthrough.sh MKDEMO GAME WORK_FOLDER [NAME]
# The video driver comes from the caller (SDL_VIDEODRIVER; dummy when unset).
# The host serves on a free UDP port of this machine, not the demo's, so that
# a demo server a player runs meanwhile, or another run, does not stop it;
# PLAYTHROUGH_PORT, when set, names the port instead.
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
name=${4:-network}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../network-port.sh"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
hostile=${PLAYTHROUGH_HOSTILE:-0}
reference="${PLAYTHROUGH_REFERENCE:+$PLAYTHROUGH_REFERENCE/$name}"
if [ "$name" != network ] && [ -n "$reference" ] && [ -f "$reference.txt" ] && [ "${PLAYTHROUGH_AGAIN:-0}" != 1 ]; then
    echo "run-network-playthrough $name: played already (its state lines are in $reference.txt); skipped"
    exit 77
fi
hostile_peers="$(dirname "$mkdemo")/hostilepeers"
host_pid=
client_pid=
silent_pid=
flood_pid=
chat_pid=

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
    for pid in "$host_pid" "$client_pid" "$silent_pid" "$flood_pid" "$chat_pid" "${busy_core_pid:-}"; do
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
done
server_config=server.cfg
case "$name" in
network)
    # The client's player chose the smallest display mode of the video options.
    sed -i -e 's/^InitialScreenWidth=.*/InitialScreenWidth=800\r/' -e 's/^InitialScreenHeight=.*/InitialScreenHeight=600\r/' \
        "$work/client/d3dparams.ini"
    ;;
network-deathmatch)
    server_config=deathmatch.cfg
    ;;
network-party)
    server_config=party.cfg
    sed -e 's/^gametype=.*/gametype=server_coop\r/' "$work/server/deathmatch.cfg" > "$work/server/party.cfg"
    ;;
*)
    fail "no networked play-through $name"
    ;;
esac
[ -f "$work/server/$server_config" ] || fail "the demo data has no $server_config"
if [ -n "${PLAYTHROUGH_PORT:-}" ]; then
    [[ "$PLAYTHROUGH_PORT" =~ ^[0-9]+$ ]] && [ "$PLAYTHROUGH_PORT" -ge 1024 ] && [ "$PLAYTHROUGH_PORT" -le 65535 ] ||
        fail "PLAYTHROUGH_PORT must be a port number from 1024 to 65535"
fi

run_side() {
    local side=$1 config=$2 script=$3 expected=$4
    cd "$work/$side"
    exec env XDG_DOCUMENTS_DIR="$PWD/documents" XDG_CONFIG_HOME="$PWD/config" XDG_CACHE_HOME="$PWD/cache" \
        XDG_RUNTIME_DIR="$PWD/runtime" TM_INPUT_SCRIPT="$here/$script.script" \
        TM_INPUT_PACE="${PLAYTHROUGH_PACE:-50}" \
        TM_INPUT_EXPECTED="$here/$expected.expected" TM_CHECKPOINT_DIR="$PWD/checkpoints" \
        TM_INPUT_PROGRESS="$PWD/progress.txt" \
        bash "$here/../../../scripts/run-watched.sh" "$stall" "$PWD/progress.txt" "${pin[@]}" "$game" "$config" \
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

# One client that floods the server with chat lines, 1,000 a second, until
# the client's script reaches the line given; then it is told to stop.
start_chat_flood() {
    local until_line=$1
    "$hostile_peers" "$port" 0 1 1000 0 chat > "$work/hostile-chat.txt" 2>&1 &
    chat_pid=$!
    (
        while kill -0 "$client_pid" 2>/dev/null; do
            line=$(tail -n 1 "$work/client/progress.txt" 2>/dev/null | sed -n 's/^pass [0-9]* line //p')
            [ "${line:-0}" -ge "$until_line" ] && break
            sleep 0.1
        done
        kill -TERM "$chat_pid" 2>/dev/null || true
    ) &
}

host_script=$name-host
client_script=$name-client
if [ "$hostile" = 1 ]; then
    [ "$name" = network ] || fail "the hostile peers play beside the first networked play-through only"
    [ -x "$hostile_peers" ] || fail "no hostilepeers beside $mkdemo"
    host_script=network-host-hostile
    client_script=network-client-hostile
fi
stall=${PLAYTHROUGH_STALL:-300}

source "$here/loaded-core.sh" last

# A port another program took meanwhile is given up for another.
for attempt in 1 2 3 4 5; do
    port=${PLAYTHROUGH_PORT:-$(pick_udp_port)} || fail "no free UDP port"
    use_udp_port "$port" "$work/server/$server_config" "$work/client/client.cfg"
    for side in server client; do
        : > "$work/$side/progress.txt"
    done
    rm -f "$work/server/server_log.txt"
    (run_side server "$server_config" "$host_script" "$host_script") &
    host_pid=$!
    wait_for_server "INFO: Hosting the network game" "$host_pid" && break
    [ -z "${PLAYTHROUGH_PORT:-}" ] && [ "$attempt" -lt 5 ] &&
        tr -d '\r' < "$work/server/server_log.txt" 2>/dev/null | grep -q "cannot be opened" || fail "the host did not start"
    wait "$host_pid" || true
    host_pid=
done

# The silent connections are open long before the client, which starts its
# game first, then searches and joins; the flooders come once it has its
# slot, and flood the rest of its joining and its play.
if [ "$hostile" = 1 ]; then
    start_hostile 30 0 500
    silent_pid=$!
fi
# The deathmatch's client comes once the host has played up to the players'
# wait: where the host's character stands then does not depend on when the
# client joined.
if [ "$name" = network-deathmatch ]; then
    host_line=$(grep -n '^waituntil players' "$here/$host_script.script" | head -n 1 | cut -d: -f1)
    for (( ; ; )); do
        line=$(tail -n 1 "$work/server/progress.txt" 2>/dev/null | sed -n 's/^pass [0-9]* line //p')
        [ "${line:-0}" -ge "$host_line" ] && break
        kill -0 "$host_pid" 2>/dev/null || break
        sleep 0.1
    done
fi
(run_side client client.cfg "$client_script" "$client_script") &
client_pid=$!
if [ "$hostile" = 1 ]; then
    wait_for_server "INFO: Network player joined: slot 1," "$host_pid" "$client_pid" || fail "the client did not get its slot"
    start_hostile 0 3
    flood_pid=$!
    start_chat_flood "$(grep -n '^waituntil ground' "$here/$client_script.script" | head -n 1 | cut -d: -f1)"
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
    for pid in "$silent_pid" "$flood_pid" "$chat_pid"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" || fail "hostilepeers ended with $?"
    done
    silent_pid=
    flood_pid=
    chat_pid=
    silent=$(cat "$work/hostile-30-0.txt")
    flood=$(cat "$work/hostile-0-3.txt")
    chat=$(cat "$work/hostile-chat.txt")
    echo "$silent"
    echo "$flood"
    echo "$chat"
    [[ "$silent" =~ ([0-9]+)\ dropped\ by\ the\ server\; ]] && [ "${BASH_REMATCH[1]}" -gt 0 ] ||
        fail "the server dropped none of the silent connections"
    [[ "$silent" =~ ([0-9]+)\ of\ them\ answered ]] && [ "${BASH_REMATCH[1]}" -gt 0 ] ||
        fail "the server answered none of the connection requests"
    [[ "$flood" =~ flooders\ ([0-9]+)\ joined ]] && [ "${BASH_REMATCH[1]}" -gt 0 ] || fail "no flooder joined"
    [[ "$chat" =~ flooders\ ([0-9]+)\ joined ]] && [ "${BASH_REMATCH[1]}" -gt 0 ] || fail "no chat flooder joined"
    tr -d '\r' < "$work/server/server_log.txt" | grep -q "dropped for flooding the other players" ||
        fail "the server never dropped the chat flooder"
    echo "run-network-playthrough: the server dropped flooders $(tr -d '\r' < "$work/server/server_log.txt" |
        grep -c "dropped for flooding") times"
fi
# Up to the client's leaving: a flooder may take its slot after it.
if tr -d '\r' < "$work/server/server_log.txt" | sed -n '1,/INFO: Network player left: slot 1, reason 1/p' |
    grep -E "Network player (timed out|dropped for [a-z ]+): slot 1( |$)"; then
    fail "the server dropped the client"
fi

tr -d '\r' < "$work/server/server_log.txt" | grep -q "INFO: Network player left: slot 1, reason 1" ||
    fail "the host did not see the client leave normally"
for log in "$work/server/server_log.txt" "$work/client/client_log.txt"; do
    if tr -d '\r' < "$log" | grep "ERROR" | grep -v 'Graphics\\map_' | grep -qv "$sync_step_back"; then
        fail "$log has an error line"
    fi
done
if [ "$hostile" = 1 ]; then
    echo "run-network-playthrough: beside silent connections, unacknowledged connection requests and flooders of keep-alives and chat lines, the client joined, walked, picked up the amber stone, chatted and left; the host saw it and ran on"
elif [ "$name" = network ]; then
    echo "run-network-playthrough: the client joined, attacked the wolf, picked up the amber stone, was greeted by the elder, chatted, stayed in its game menu and left; the host saw it, kept its own talk whole and ran on"
else
    grep -h '^checkpoint ' "$work/server/output.txt" "$work/client/output.txt" > "$work/checkpoints.txt" || true
    echo "run-network-playthrough $name: every checkpoint of the host and the client as expected; the client left and the host ran on"
fi
