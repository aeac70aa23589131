#!/usr/bin/env bash
# Two game processes on this machine play one networked game over 127.0.0.1:
#   1. a server hosts the demo level (server.cfg of the demo data);
#   2. a client finds it, joins it, loads the level the server names
#      (client.cfg), asks for its character, which the server makes, follows
#      the server's world states (the level's beings and their moves, its own
#      being's state) until it plays, and ends normally on an interrupt;
#   3. the server sees the client leave with the normal reason; a second
#      client joins, the server stops answering (SIGSTOP: a host gone without
#      a word) and the client ends on SIGTERM with exit code 0; the server,
#      let go on, ends on an interrupt (SIGINT) with exit code 0.
# Before the server starts, a client that searches for it in vain ends on an
# interrupt with exit code 0 at once, without waiting out its search.
# Neither log has an ERROR line, but for the world map the demo data lacks
# (single-player runs report it as well) and, on the client, a step back of
# its clock that the clock sync made (a loaded machine's late pong sets it to
# an earlier server time). The client's clock starting again at 0 when it
# joins is no step back: that line is an error.
# The server hosts on a free port of this machine, not the demo's, so that a
# demo server a player runs meanwhile does not stop the test.
# Usage: run-network.sh MKDEMO GAME WORK_FOLDER
set -euo pipefail
source "$(dirname "$0")/network-port.sh"

mkdemo=$1
game=$2
work=$3
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
server_pid=
client_pid=

fail() {
    echo "run-network: $*" >&2
    for log in "$work/server/server_log.txt" "$work/client"/client_log*.txt; do
        if [ -f "$log" ]; then
            echo "--- $log" >&2
            tr -d '\r' < "$log" >&2
        fi
    done
    [ -n "$server_pid" ] && kill -CONT "$server_pid" 2>/dev/null && kill "$server_pid" 2>/dev/null
    [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
    exit 1
}

# Waits up to 60 seconds for a check (a command) to pass; fails early when
# the process ends.
wait_until() {
    local pid=$1
    shift
    for _ in $(seq 1 600); do
        "$@" && return 0
        kill -0 "$pid" 2>/dev/null || { "$@"; return; }
        sleep 0.1
    done
    return 1
}
has_line() { grep -q "$2" "$1" 2>/dev/null; }
has_line_after() { sed -n "/$2/,\$p" "$1" 2>/dev/null | grep -q "$3"; }

# Waits for a line in a log.
wait_for() {
    local log=$1 text=$2 pid=$3
    wait_until "$pid" has_line "$log" "$text"
}

# Waits like wait_for for a line that follows the first line holding a marker.
wait_for_after() {
    local log=$1 marker=$2 text=$3 pid=$4
    wait_until "$pid" has_line_after "$log" "$marker" "$text"
}

# Sends the process the signal and waits for it to end; its exit status in
# $status.
end_with() {
    local signal=$1 pid=$2
    kill "-$signal" "$pid"
    status=0
    wait "$pid" || status=$?
}

rm -rf "$work"
mkdir -p "$work"
"$mkdemo" "$work/server" || fail "mkdemo failed"
cp -r "$work/server" "$work/client"

# Each process keeps its settings and running-game folder to itself.
for folder in server client; do
    mkdir -p "$work/$folder/documents" "$work/$folder/config" "$work/$folder/cache" "$work/$folder/runtime"
    chmod 700 "$work/$folder/runtime"
done
environment() {
    local folder=$work/$1
    echo XDG_DOCUMENTS_DIR="$folder/documents" XDG_CONFIG_HOME="$folder/config" \
        XDG_CACHE_HOME="$folder/cache" XDG_RUNTIME_DIR="$folder/runtime"
}
# Starts a client in the background; its process in $client_pid.
start_client() {
    (cd "$work/client" && exec env $(environment client) timeout --foreground 120 "$game" client.cfg) &
    client_pid=$!
}

# 0. Interrupted while it searches, a client ends at once (the search would
# last 30 seconds): the log says why the search ended, and nothing failed.
start_client > "$work/search-output.txt" 2>&1
wait_for "$work/client/client_log.txt" "INFO: Searching for a network game" "$client_pid" ||
    fail "the client did not search for a server"
end_with INT "$client_pid"
client_pid=
mv "$work/client/client_log.txt" "$work/client/client_log.search.txt"
[ "$status" -eq 0 ] || fail "the client interrupted during its search ended with $status"
grep -q "INFO: The search for a network game ended: the game is ending" "$work/client/client_log.search.txt" ||
    fail "the interrupted client did not end its search"
! grep -q "No server found" "$work/client/client_log.search.txt" "$work/search-output.txt" ||
    fail "the interrupted client reported that no server was found"
! grep -q "ERROR" "$work/client/client_log.search.txt" "$work/search-output.txt" ||
    fail "the client interrupted during its search reported an error"

# 1.
# The subshell becomes timeout, which passes the interrupt on to the game:
# once, in the foreground mode (else it signals the game's process group as
# well, and a second interrupt ends the game at once, without leaving the
# session). A port another program took meanwhile is given up for another.
for attempt in 1 2 3 4 5; do
    port=$(pick_udp_port) || fail "no free UDP port"
    use_udp_port "$port" "$work/server/server.cfg" "$work/client/client.cfg"
    rm -f "$work/server/server_log.txt"
    (cd "$work/server" && exec env $(environment server) timeout --foreground 180 "$game" server.cfg) &
    server_pid=$!
    wait_for "$work/server/server_log.txt" "INFO: Hosting the network game" "$server_pid" && break
    grep -q "cannot be opened" "$work/server/server_log.txt" 2>/dev/null && [ "$attempt" -lt 5 ] ||
        fail "the server did not start hosting"
    wait "$server_pid" || true
    server_pid=
done

# 2. The client runs until it has loaded the server's level, then is interrupted.
start_client
wait_for "$work/client/client_log.txt" "INFO: Joined the network game" "$client_pid" || fail "the client did not join"
# The menu level is loaded before joining; the level that counts is the server's.
wait_for_after "$work/client/client_log.txt" "LOADING LEVEL: village" "Load successful" "$client_pid" ||
    fail "the client did not load the server's level"
wait_for "$work/client/client_log.txt" "INFO: Network character requested: player_knez" "$client_pid" ||
    fail "the client did not ask for its character"
wait_for "$work/server/server_log.txt" "INFO: Network player being created: slot 1" "$server_pid" ||
    fail "the server did not make the client's character"
# The client follows the server's world: the beings of the level, then its
# own being's state, money and inventory, and it plays once the third world
# state is applied.
wait_for "$work/client/client_log.txt" "Adding being" "$client_pid" ||
    fail "the client was not told the server's beings"
wait_for "$work/client/client_log.txt" "INFO: Network world state applied: playing" "$client_pid" ||
    fail "the client did not get to playing"
wait_for "$work/client/client_log.txt" "Controlled being states" "$client_pid" ||
    fail "the client did not get its being's health and money"
wait_for "$work/client/client_log.txt" "Setting being state" "$client_pid" ||
    fail "the client did not follow the beings' moves"
end_with INT "$client_pid"
client_pid=
[ "$status" -eq 0 ] || fail "the interrupted client ended with $status"

# 3.
wait_for "$work/server/server_log.txt" "INFO: Network player joined: slot 1" "$server_pid" ||
    fail "the server did not see the client join"
wait_for "$work/server/server_log.txt" "INFO: Network player left: slot 1, reason 1" "$server_pid" ||
    fail "the server did not see the client leave normally"
# A client whose host is gone without a word ends on SIGTERM as well.
mv "$work/client/client_log.txt" "$work/client/client_log.first.txt"
start_client
wait_for "$work/client/client_log.txt" "INFO: Network world state applied: playing" "$client_pid" ||
    fail "the second client did not get to playing"
kill -STOP "$server_pid"
end_with TERM "$client_pid"
client_pid=
kill -CONT "$server_pid"
[ "$status" -eq 0 ] || fail "the client whose host stopped answering ended on SIGTERM with $status"
end_with INT "$server_pid"
server_pid=
[ "$status" -eq 0 ] || fail "the interrupted server ended with $status"
for log in "$work/server/server_log.txt" "$work/client/client_log.first.txt" "$work/client/client_log.txt"; do
    if grep "ERROR" "$log" | grep -v 'Graphics\\map_' | grep -qv "$sync_step_back"; then
        fail "$log has an error line"
    fi
done
echo "run-network: the client joined, got its character, followed the world and left, both ended cleanly; a searching client and one whose host stopped answering ended at once on a signal"
