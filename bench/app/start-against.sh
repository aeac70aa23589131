#!/usr/bin/env bash
# Start to first frame of two game programs on the same demo data, in one
# interleaved run: each round starts A and B once, the order alternating
# from round to round. A run is the demo's start configuration (a new game
# in the demo level), headless (SDL's dummy drivers), ended after its first
# frame (TM_EXIT_AFTER_FRAMES=1); /usr/bin/time gives its wall and processor
# seconds, its minor page faults and its peak resident size. Prints every
# round, then min/median/max of each figure and of the rounds' ratios A/B.
#
# Usage: start-against.sh GAME_A GAME_B MKDEMO [ROUNDS [CPU]]
#   ROUNDS  rounds (default 7)
#   CPU     pins every run to that processor (taskset)
# e.g. a build of another commit against this one's:
#   bench/app/start-against.sh build/release/bin/tarrowmere \
#       ../other/build/release/bin/tarrowmere build/release/bin/mkdemo 7 3
set -euo pipefail

[ $# -ge 3 ] || { echo "usage: start-against.sh GAME_A GAME_B MKDEMO [ROUNDS [CPU]]" >&2; exit 2; }
game_a=$(realpath "$1")
game_b=$(realpath "$2")
mkdemo=$(realpath "$3")
rounds=${4:-7}
cpu=${5:-}
[ -x /usr/bin/time ] || { echo "start-against: /usr/bin/time is needed (Debian package time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/start-against.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$mkdemo" "$work/data" > /dev/null
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export XDG_DOCUMENTS_DIR="$work/documents" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_DOCUMENTS_DIR" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
pin=()
[ -n "$cpu" ] && pin=(taskset -c "$cpu")

# One run: prints "wall cpu faults peak_kb".
run() {
    local figures="$work/figures"
    (cd "$work/data" && TM_EXIT_AFTER_FRAMES=1 "${pin[@]}" /usr/bin/time -o "$figures" -f "%e %U %S %R %M" \
        "$1" start.cfg > /dev/null 2>&1) || { echo "start-against: $1 failed" >&2; exit 1; }
    awk '{ printf "%.3f %.3f %d %d\n", $1, $2 + $3, $4, $5 }' "$figures"
}

results="$work/results"
: > "$results"
echo "round  A: wall cpu faults peak_kb   B: wall cpu faults peak_kb   wall A/B  cpu A/B"
for ((r = 1; r <= rounds; r++)); do
    if ((r % 2)); then
        a=$(run "$game_a"); b=$(run "$game_b")
    else
        b=$(run "$game_b"); a=$(run "$game_a")
    fi
    read -r wa ca fa ma <<< "$a"
    read -r wb cb fb mb <<< "$b"
    echo "$wa $ca $fa $ma $wb $cb $fb $mb" >> "$results"
    awk -v r="$r" -v a="$a" -v b="$b" -v wa="$wa" -v wb="$wb" -v ca="$ca" -v cb="$cb" \
        'BEGIN { printf "%5d  %s   %s   %.3f  %.3f\n", r, a, b, wa / wb, ca / cb }'
done

# min/median/max of a column of numbers.
spread() { sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                              printf "%g/%g/%g", v[1], m, v[NR] }'; }
echo "min/median/max of $rounds rounds:"
for figure in "wall s:1:5" "cpu s:2:6" "minor faults:3:7" "peak KB:4:8"; do
    IFS=: read -r name ia ib <<< "$figure"
    printf "  %-13s A %s  B %s  A/B %s\n" "$name" \
        "$(awk -v i="$ia" '{ print $i }' "$results" | spread)" \
        "$(awk -v i="$ib" '{ print $i }' "$results" | spread)" \
        "$(awk -v i="$ia" -v j="$ib" '{ print $i / $j }' "$results" | spread)"
done
