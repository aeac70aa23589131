#!/usr/bin/env bash
# What a hostile client's requests cost the other players, kind by kind:
# three players on 127.0.0.1, a host and an honest client of the game (each
# in a fresh demo folder, without a display) and hostilepeers' flooder, which
# joins the game as a client does and sends one kind of request RATE times a
# second (300 when not given), or its control: a keep-alive of the same size
# and delivery, which the host takes and does nothing with. Every kind a host
# takes from a client is measured ("hostilepeers kinds" lists them; KINDS="30
# 29" measures those only), each right after its control.
#
# From 2 s after the flooder plays, for SECONDS (6 when not given), the host's
# and the honest client's passes (input scripts of one-pass waits, whose
# progress lines are stamped as they come) give their passes a second and
# the host's longest pass. Every kind and its control are played ROUNDS
# times (3 when not given), the host and the client started anew each round;
# a kind's ratio to its control is taken in each round, and the figures are
# the least, middle and greatest of the rounds. Given a second game program
# (an older build, say), both are measured in the same run, in turns.
#
#   hostile-client-work-probe.sh BUILD_DIR [SECONDS [ROUNDS [RATE [OTHER_GAME]]]]
#
# BUILD_DIR holds bin/tarrowmere, bin/mkdemo (or MKDEMO names one) and
# bin/hostilepeers. Run by hand: a round takes about (SECONDS + 4) x 2 seconds
# a kind, and 30 s more to start the games.
set -euo pipefail

usage="usage: hostile-client-work-probe.sh BUILD_DIR [SECONDS [ROUNDS [RATE [OTHER_GAME]]]]"
build=$(cd "${1:?$usage}" && pwd)
seconds=${2:-6}
rounds=${3:-3}
rate=${4:-300}
games=("$build/bin/tarrowmere")
[ -n "${5:-}" ] && games+=("$(realpath "$5")")
mkdemo=${MKDEMO:-$build/bin/mkdemo}
hostile=$build/bin/hostilepeers
source "$(dirname "$0")/../tests/app/network-port.sh"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    wait 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

read -r -a kinds <<< "${KINDS:-$("$hostile" kinds | tr '\n' ' ')}"
"$mkdemo" "$work/demo" > /dev/null
# A script of one-pass waits, longer than any run: a progress line a pass.
awk 'BEGIN { for (i = 0; i < 400000; ++i) print "wait 1" }' > "$work/passes.script"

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

# Starts a game of the side (server or client) with its progress lines
# stamped into $work/SIDE.stamps; its process in $game_pid.
start_game() {
    local game=$1 side=$2 folder=$work/$2
    mkdir -p "$folder/documents" "$folder/config" "$folder/cache" "$folder/runtime"
    chmod 700 "$folder/runtime"
    rm -f "$folder/progress" "$work/$side.stamps"
    mkfifo "$folder/progress"
    # Each line as it comes, after the time it came (seconds).
    (while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done < "$folder/progress" \
        > "$work/$side.stamps") &
    pids+=($!)
    (cd "$folder" && exec env XDG_DOCUMENTS_DIR="$folder/documents" XDG_CONFIG_HOME="$folder/config" \
        XDG_CACHE_HOME="$folder/cache" XDG_RUNTIME_DIR="$folder/runtime" TM_INPUT_SCRIPT="$work/passes.script" \
        TM_INPUT_PROGRESS="$folder/progress" "$game" "$side.cfg" > "$folder/output.txt" 2>&1) &
    game_pid=$!
    pids+=($game_pid)
}

# Starts the host and the honest client of the game; the host's port in $port.
start_players() {
    local game=$1
    for attempt in 1 2 3 4 5; do
        stop_players
        rm -rf "$work/server" "$work/client"
        cp -r "$work/demo" "$work/server"
        cp -r "$work/demo" "$work/client"
        port=$(pick_udp_port)
        use_udp_port "$port" "$work/server/server.cfg" "$work/client/client.cfg"
        start_game "$game" server
        host_pid=$game_pid
        wait_for "$work/server/server_log.txt" "INFO: Hosting the network game" "$host_pid" || continue
        start_game "$game" client
        client_pid=$game_pid
        wait_for "$work/client/client_log.txt" "INFO: Network world state applied: playing" "$client_pid" &&
            return 0
    done
    echo "hostile-client-work-probe: the host and its client did not start" >&2
    exit 1
}

stop_players() {
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    wait 2> /dev/null || true
    pids=()
}

# The passes a second and the longest pass (seconds) of the stamped lines
# between the two times.
passes() {
    awk -v t0="$2" -v t1="$3" '$1 >= t0 && $1 <= t1 { n++; gap = $1 - last; if (gap > longest) longest = gap; last = $1 }
        $1 < t0 { last = $1 } $1 > t1 && !done { gap = $1 - last; if (gap > longest) longest = gap; done = 1 }
        BEGIN { last = t0 } END { printf "%.2f %.3f\n", n / (t1 - t0), longest }' "$1"
}

# One flood of the kind (or of its control) against the running players:
# prints "HOST_PASSES HOST_LONGEST CLIENT_PASSES", or "- - -".
flood() {
    local what=$1
    "$hostile" "$port" 0 1 "$rate" 0 "$what" > "$work/flood.out" 2>&1 &
    local flood_pid=$!
    local result="- - -"
    if wait_for "$work/flood.out" "playing in slot" "$flood_pid"; then
        sleep 2
        local t0=$EPOCHREALTIME
        sleep "$seconds"
        local t1=$EPOCHREALTIME
        if kill -0 "$host_pid" 2> /dev/null && kill -0 "$client_pid" 2> /dev/null; then
            read -r hp hl < <(passes "$work/server.stamps" "$t0" "$t1")
            read -r cp _ < <(passes "$work/client.stamps" "$t0" "$t1")
            result="$hp $hl $cp"
        fi
    fi
    kill -INT "$flood_pid" 2> /dev/null || true
    wait "$flood_pid" 2> /dev/null || true
    echo "$result"
}

# The least, middle and greatest of the numbers given ("-" when none).
spread() {
    printf '%s\n' "$@" | grep -v '^-$' | sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) print "-"; else printf "%s %s %s", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f\n", a / b }'; }

declare -A results
for round in $(seq 1 "$rounds"); do
    for g in "${!games[@]}"; do
        start_players "${games[$g]}"
        for kind in "${kinds[@]}"; do
            read -r cp_ cl_ cc_ <<< "$(flood "control-$kind")"
            read -r kp kl kc <<< "$(flood "$kind")"
            results["$g $kind"]+="$kp $kl $kc $cp_ $cl_ $cc_ $(ratio "$kp" "$cp_") $(ratio "$kc" "$cc_");"
        done
        stop_players
    done
    echo "round $round of $rounds played" >&2
done

for g in "${!games[@]}"; do
    echo "== ${games[$g]}: $rate messages a second, $seconds s a run, $rounds rounds (least middle greatest)"
    printf '%-6s %-19s %-19s %-16s %-19s %-19s %s\n' kind "host passes/s" "control" "ratio" \
        "host longest s" "control" "client passes ratio"
    for kind in "${kinds[@]}"; do
        IFS=';' read -r -a runs <<< "${results["$g $kind"]}"
        kp=() kl=() cp=() cl=() hr=() cr=()
        for r in "${runs[@]}"; do
            read -r a b _ d e _ h i <<< "$r"
            kp+=("$a") kl+=("$b") cp+=("$d") cl+=("$e") hr+=("$h") cr+=("$i")
        done
        printf '%-6s %-19s %-19s %-16s %-19s %-19s %s\n' "$kind" "$(spread "${kp[@]}")" "$(spread "${cp[@]}")" \
            "$(spread "${hr[@]}")" "$(spread "${kl[@]}")" "$(spread "${cl[@]}")" "$(spread "${cr[@]}")"
    done
done
