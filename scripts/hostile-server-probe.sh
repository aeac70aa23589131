#!/usr/bin/env bash
# What a hostile server's floods cost a client that joined it: the client's
# memory and its log. For each flood of hostilepeers' server mode (areas,
# speeds, projectiles, levels) a client of the game, in a fresh demo folder
# and without a display, joins a hostile server on 127.0.0.1; its resident
# size and the size of its log are taken when the flood starts, after 20
# seconds and after SECONDS (20 when not given), and printed with their
# growth. Given a second game program (an older build, say), both programs
# are measured in the same run, one after the other, against the same
# floods.
#
#   hostile-server-probe.sh BUILD_DIR [SECONDS [OTHER_GAME]]
#
# BUILD_DIR holds bin/tarrowmere, bin/mkdemo and bin/hostilepeers. Run by
# hand: it takes about (SECONDS + 15) x 4 seconds a program.
set -euo pipefail

build=$(cd "${1:?usage: hostile-server-probe.sh BUILD_DIR [SECONDS [OTHER_GAME]]}" && pwd)
seconds=${2:-20}
games=("$build/bin/tarrowmere")
[ -n "${3:-}" ] && games+=("$(realpath "$3")")
mkdemo=$build/bin/mkdemo
hostile=$build/bin/hostilepeers
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
work=$(mktemp -d)
server_pid=
client_pid=
cleanup() {
    [ -n "$client_pid" ] && kill "$client_pid" 2> /dev/null || true
    [ -n "$server_pid" ] && kill "$server_pid" 2> /dev/null || true
    wait 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Flood items a second: about what the review's hostile server sent.
declare -A rate=([areas]=100000 [speeds]=24000 [projectiles]=3000 [levels]=20)

"$mkdemo" "$work/demo" > /dev/null

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2> /dev/null || echo 0; }
log_bytes() { stat -c %s "$1" 2> /dev/null || echo 0; }
# Waits up to 120 s for the text in the file while the process runs.
wait_for() {
    local file=$1 text=$2 pid=$3
    for _ in $(seq 1 1200); do
        grep -q "$text" "$file" 2> /dev/null && return 0
        kill -0 "$pid" 2> /dev/null || return 1
        sleep 0.1
    done
    return 1
}

for game in "${games[@]}"; do
    echo "== $game"
    for flood in areas speeds projectiles levels; do
        client=$work/client-$flood
        rm -rf "$client"
        cp -r "$work/demo" "$client"
        mkdir -p "$client/documents" "$client/config" "$client/cache" "$client/runtime"
        chmod 700 "$client/runtime"
        "$hostile" server 0 "$flood" "${rate[$flood]}" > "$work/server.out" 2>&1 &
        server_pid=$!
        wait_for "$work/server.out" "serving on port" "$server_pid" || { cat "$work/server.out"; exit 1; }
        port=$(sed -n 's/.*serving on port \([0-9]*\).*/\1/p' "$work/server.out")
        sed -i -e "s/^net_port=.*/net_port=$port/" "$client/client.cfg"
        (cd "$client" && exec env XDG_DOCUMENTS_DIR="$client/documents" XDG_CONFIG_HOME="$client/config" \
            XDG_CACHE_HOME="$client/cache" XDG_RUNTIME_DIR="$client/runtime" "$game" client.cfg \
            > "$client/output.txt" 2>&1) &
        client_pid=$!
        if ! wait_for "$work/server.out" "flooding" "$client_pid"; then
            echo "$flood: the client did not join"
        else
            log=$client/client_log.txt
            rss0=$(rss_kb "$client_pid") log0=$(log_bytes "$log")
            sleep 20
            rss20=$(rss_kb "$client_pid") log20=$(log_bytes "$log")
            [ "$seconds" -gt 20 ] && sleep $((seconds - 20))
            rssN=$(rss_kb "$client_pid") logN=$(log_bytes "$log")
            kill -0 "$client_pid" 2> /dev/null || echo "$flood: the client ended during the flood"
            awk -v f="$flood" -v s="$seconds" -v r0="$rss0" -v r20="$rss20" -v rn="$rssN" -v l0="$log0" \
                -v l20="$log20" -v ln="$logN" 'BEGIN {
                printf "%-11s memory %7.1f MB -> %7.1f MB after 20 s (x%.2f), %7.1f MB after %d s (x%.2f); ",
                       f, r0 / 1024, r20 / 1024, r0 ? r20 / r0 : 0, rn / 1024, s, r0 ? rn / r0 : 0
                printf "log +%.1f KB in 20 s, +%.1f KB in %d s\n", (l20 - l0) / 1024, (ln - l0) / 1024, s
            }'
        fi
        kill "$client_pid" 2> /dev/null || true
        wait "$client_pid" 2> /dev/null || true
        client_pid=
        kill "$server_pid" 2> /dev/null || true
        wait "$server_pid" 2> /dev/null || true
        echo "           server: $(tail -n 1 "$work/server.out")"
        server_pid=
    done
done
