#!/usr/bin/env bash
# A hostile server (hostilepeers server PORT names) floods the client that
# joins it with projectiles named in letters of their own, each a line of
# the client's log like no other, so that the log's budget of bytes stays
# empty; right after them it names a level the client does not have, which
# ends the client's session. The client's log still says why:
# the load's ERROR line and the session's end, after a note that counts the
# lines left out by kind; the client goes back to its menu and ends on
# SIGTERM with exit code 0.
# Usage: run-log-flood.sh MKDEMO GAME HOSTILEPEERS WORK_FOLDER
set -euo pipefail

mkdemo=$1
game=$2
hostile=$3
work=$4
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
server_pid=
client_pid=
log=$work/client/client_log.txt

fail() {
    echo "run-log-flood: $*" >&2
    [ -f "$work/server.txt" ] && cat "$work/server.txt" >&2
    if [ -f "$log" ]; then
        echo "--- the client's log, its last 60 lines" >&2
        tr -d '\r' < "$log" | tail -n 60 >&2
    fi
    [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    exit 1
}

# Waits up to 180 seconds for the text in the file while the process runs.
wait_for() {
    local file=$1 text=$2 pid=$3
    for _ in $(seq 1 1800); do
        grep -qF "$text" "$file" 2>/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || { grep -qF "$text" "$file" 2>/dev/null; return; }
        sleep 0.1
    done
    return 1
}

rm -rf "$work"
mkdir -p "$work"
"$mkdemo" "$work/client" > /dev/null || fail "mkdemo failed"
cd "$work/client"
export XDG_DOCUMENTS_DIR="$work/client/documents" XDG_CONFIG_HOME="$work/client/config" \
    XDG_CACHE_HOME="$work/client/cache" XDG_RUNTIME_DIR="$work/client/runtime"
mkdir -p "$XDG_DOCUMENTS_DIR" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# The server on a free port of 127.0.0.1; the client is told its port.
"$hostile" server 0 names 3000 > "$work/server.txt" 2>&1 &
server_pid=$!
wait_for "$work/server.txt" "serving on port" "$server_pid" || fail "the hostile server did not start"
port=$(sed -n 's/.*serving on port \([0-9]*\).*/\1/p' "$work/server.txt")
sed -i -e "s/^net_port=.*/net_port=$port\r/" client.cfg

timeout 300 "$game" client.cfg > "$work/client.txt" 2>&1 &
client_pid=$!
wait_for "$work/server.txt" "flooding" "$client_pid" || fail "the client did not join the hostile server"
# The client leaves once its session has ended.
wait_for "$work/server.txt" "the client left" "$server_pid" || fail "the client's session did not end"
kill -0 "$client_pid" 2>/dev/null || fail "the client ended with its session"
kill "$client_pid"
status=0
wait "$client_pid" || status=$?
client_pid=
[ "$status" -eq 0 ] || fail "the client ended with $status on SIGTERM"
kill -INT "$server_pid"
wait "$server_pid" || true
server_pid=

text=$(tr -d '\r' < "$log")
# The flood took the log's budget: lines were left out.
grep -qF "lines left out of the log here: too many at once" <<< "$text" ||
    fail "no lines were left out: the flood did not fill the log's budget"
# Why the load and the session ended, however full the budget: the file the
# level lacks, the load and the session.
for line in "ERROR: Can't open file: graphics\\lostvale" "ERROR: LoadLevel failed!" \
    "ERROR: Network level cannot be loaded; the session ends"; do
    grep -qF "$line" <<< "$text" || fail "\"$line\" is not in the client's log"
done
# The notes count the lines left out by kind: the flood's are other lines.
grep -qE "lines left out of the log here: too many at once \(([0-9]+ (errors?|warnings?), )*[0-9]+ other lines?\)" \
    <<< "$text" || fail "no note counts the lines left out by kind"
echo "run-log-flood: the client's log at the end of its session:"
grep -B 3 -F "ERROR: Network level cannot be loaded" <<< "$text"
