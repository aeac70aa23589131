#!/usr/bin/env bash
# What a hostile server's floods of a client's own work cost it, against an
# honest server's messages of the same kind in the same run: the client's
# main-loop passes a second and its memory a message. Each pair is a flood
# of hostilepeers' server mode and the honest run it is measured against,
# at the same rate (messages a second):
#
#   leaders  / leaders-kept   196 squires turned in and out of the party,
#                             against the same records with the leader kept
#                             (at 200 and at 31 messages a second);
#   effects  / effects-few    the being's effects list of 1,000 effects and
#                             of none in turns, against 10 effects (at 200
#                             and at 30 messages a second);
#   sounds   / sound-missing  a new missing sound each message, against one
#                             missing sound;
#   sound-repeat / sound-missing  one sound the client has, against one it
#                             has not (memory a message);
#   map-object / harmless     and every other flood of every kind of record
#                             and message (ServerFloods: "control", "bag",
#                             "held", ...), against a harmless world state of
#                             the same size at the same rate, in which nothing
#                             changes (hostilepeers' "harmless").
#
# WORK_PROBE_PAIRS=records plays a pair for every flood hostilepeers knows
# (its floods list) at 50 messages a second, and the gate, control, bag and
# held floods at their own rates first.
#
# For each run a client of the game, in a fresh demo folder without a
# display, joins a hostile server on 127.0.0.1; from 3 s after the flood
# starts its passes (an input script of one-pass waits, whose progress file
# has a line a pass), its resident size and the server's count of messages
# sent are taken for SECONDS. Every pair is played ROUNDS times in turns;
# the figures are the least, middle and greatest of the rounds. Given a
# second game program (an older build, say), both programs are measured in
# the same run, in turns.
#
#   hostile-server-work-probe.sh BUILD_DIR [SECONDS [ROUNDS [OTHER_GAME]]]
#
# BUILD_DIR holds bin/tarrowmere, bin/mkdemo (or MKDEMO names one) and
# bin/hostilepeers. Run by
# hand: each run takes about SECONDS + 15 seconds (20 and 3 when not given).
set -euo pipefail

build=$(cd "${1:?usage: hostile-server-work-probe.sh BUILD_DIR [SECONDS [ROUNDS [OTHER_GAME]]]}" && pwd)
seconds=${2:-20}
rounds=${3:-3}
games=("$build/bin/tarrowmere")
[ -n "${4:-}" ] && games+=("$(realpath "$4")")
mkdemo=${MKDEMO:-$build/bin/mkdemo}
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

pairs=("leaders leaders-kept 200" "leaders leaders-kept 31" "effects effects-few 200" "effects effects-few 30"
       "sounds sound-missing 1000" "sound-repeat sound-missing 1000")
# WORK_PROBE_PAIRS="FLOOD HONEST RATE,..." plays those pairs instead.
if [ "${WORK_PROBE_PAIRS:-}" = records ]; then
    pairs=("map-object map-object+harmless 50" "map-object map-object+harmless 600" "control control+harmless 50"
           "bag bag+harmless 100" "bag bag+harmless 30" "held held+harmless 50")
    for flood in $("$hostile" floods); do
        pairs+=("$flood $flood+harmless 50")
    done
elif [ -n "${WORK_PROBE_PAIRS:-}" ]; then
    IFS=',' read -r -a pairs <<< "$WORK_PROBE_PAIRS"
fi

"$mkdemo" "$work/demo" > /dev/null
# A script of one-pass waits, longer than any run: a progress line a pass.
awk 'BEGIN { for (i = 0; i < 400000; ++i) print "wait 1" }' > "$work/passes.script"

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2> /dev/null || echo 0; }
passes() { tail -n 1 "$1" 2> /dev/null | sed -n 's/^pass \([0-9]*\) .*/\1/p'; }
sent() { grep 'hostilepeers: sent' "$1" | tail -n 1 | sed -n 's/.*sent \([0-9]*\).*/\1/p'; }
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

# One run: prints "PASSES_A_SECOND BYTES_A_MESSAGE MESSAGES", or "- - -".
# Watches the client's passes for the seconds: prints "PASSES LONGEST" (the
# number of passes and the longest time in seconds the count stood still).
watch_passes() {
    local file=$1 seconds=$2 start now last p prev longest=0 first
    start=$(awk '{ print $1 }' /proc/uptime)
    last=$start
    first=$(passes "$file")
    prev=$first
    while :; do
        sleep 0.05
        now=$(awk '{ print $1 }' /proc/uptime)
        p=$(passes "$file")
        if [ "${p:-0}" != "${prev:-0}" ]; then
            longest=$(awk -v a="$longest" -v b="$(awk -v n="$now" -v l="$last" 'BEGIN { print n - l }')" 'BEGIN { print (b > a ? b : a) }')
            last=$now
            prev=$p
        fi
        if awk -v n="$now" -v s="$start" -v d="$seconds" 'BEGIN { exit !(n - s >= d) }'; then
            longest=$(awk -v a="$longest" -v b="$(awk -v n="$now" -v l="$last" 'BEGIN { print n - l }')" 'BEGIN { print (b > a ? b : a) }')
            echo "$(( ${p:-0} - ${first:-0} )) $longest $(awk -v n="$now" -v s="$start" 'BEGIN { print n - s }')"
            return
        fi
    done
}

# One run: prints "PASSES_A_SECOND BYTES_A_MESSAGE MESSAGES LONGEST_PASS", or "- - - -".
run() {
    local game=$1 flood=$2 rate=$3 client=$work/client
    local harmless=
    if [ "$flood" = "${flood%+harmless}+harmless" ]; then
        harmless=harmless
        flood=${flood%+harmless}
    fi
    rm -rf "$client"
    cp -r "$work/demo" "$client"
    mkdir -p "$client/documents" "$client/config" "$client/cache" "$client/runtime"
    chmod 700 "$client/runtime"
    "$hostile" server 0 "$flood" "$rate" $harmless > "$work/server.out" 2>&1 &
    server_pid=$!
    wait_for "$work/server.out" "serving on port" "$server_pid" || { cat "$work/server.out" >&2; exit 1; }
    local port
    port=$(sed -n 's/.*serving on port \([0-9]*\).*/\1/p' "$work/server.out")
    sed -i -e "s/^net_port=.*/net_port=$port/" "$client/client.cfg"
    (cd "$client" && exec env XDG_DOCUMENTS_DIR="$client/documents" XDG_CONFIG_HOME="$client/config" \
        XDG_CACHE_HOME="$client/cache" XDG_RUNTIME_DIR="$client/runtime" TM_INPUT_SCRIPT="$work/passes.script" \
        TM_INPUT_PROGRESS="$client/progress.txt" "$game" client.cfg > "$client/output.txt" 2>&1) &
    client_pid=$!
    local result="- - - -"
    if wait_for "$work/server.out" "flooding" "$client_pid"; then
        sleep 3
        local r0 s0 r1 s1 watched
        r0=$(rss_kb "$client_pid") s0=$(sent "$work/server.out")
        watched=$(watch_passes "$client/progress.txt" "$seconds")
        r1=$(rss_kb "$client_pid") s1=$(sent "$work/server.out")
        if kill -0 "$client_pid" 2> /dev/null; then
            result=$(echo "$watched" | awk -v r0="$r0" -v r1="$r1" -v s0="${s0:-0}" -v s1="${s1:-0}" '{
                m = s1 - s0
                printf "%.2f %.0f %d %.2f\n", $1 / $3, (m > 0 ? (r1 - r0) * 1024 / m : 0), m, $2 }')
        fi
    fi
    kill "$client_pid" 2> /dev/null || true
    wait "$client_pid" 2> /dev/null || true
    client_pid=
    kill "$server_pid" 2> /dev/null || true
    wait "$server_pid" 2> /dev/null || true
    server_pid=
    echo "$result"
}

# The least, middle and greatest of the numbers given ("-" when none).
spread() {
    printf '%s\n' "$@" | grep -v '^-$' | sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) print "-"; else printf "%s %s %s", v[1], v[int((NR + 1) / 2)], v[NR] }'
}

declare -A results
for round in $(seq 1 "$rounds"); do
    for g in "${!games[@]}"; do
        for pair in "${pairs[@]}"; do
            read -r flood honest rate <<< "$pair"
            for kind in "$flood" "$honest"; do
                results["$g $flood $honest $rate $kind"]+="$(run "${games[$g]}" "$kind" "$rate");"
            done
        done
    done
    echo "round $round of $rounds played" >&2
done

for g in "${!games[@]}"; do
    echo "== ${games[$g]}"
    for pair in "${pairs[@]}"; do
        read -r flood honest rate <<< "$pair"
        for kind in "$flood" "$honest"; do
            IFS=';' read -r -a runs <<< "${results["$g $flood $honest $rate $kind"]}"
            p=() b=() m=() l=()
            for r in "${runs[@]}"; do
                read -r pp bb mm ll <<< "$r"
                p+=("$pp") b+=("$bb") m+=("$mm") l+=("$ll")
            done
            printf '%-24s %5s/s: passes a second %-20s longest pass (s) %-18s memory a message (bytes) %-22s messages %s\n' \
                "$kind" "$rate" "$(spread "${p[@]}")" "$(spread "${l[@]}")" "$(spread "${b[@]}")" "$(spread "${m[@]}")"
        done
    done
done
