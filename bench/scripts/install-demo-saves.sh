#!/usr/bin/env bash
# How long the demo saves' installer takes when there is nothing to do (the
# veterans installed already, as on every ./run.sh after the first), against
# another version of it: by default the one of 6ac0539, before it kept a list
# of what it installed. The two run in turn, A B then B A, each round, in
# one run of this script; each round gives the ratio of its two times. The
# minimum, median and maximum of each are printed.
#
#   bench/scripts/install-demo-saves.sh DATA [ROUNDS [OTHER_INSTALLER]]
#
# DATA is a demo data folder (its saves/ folder is used; build/release/demo
# after ./run.sh). ROUNDS defaults to 31. With CPU set (CPU=2), both run on
# that processor (taskset).
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 3 ] || [ ! -d "$1/saves" ]; then
    echo "usage: bench/scripts/install-demo-saves.sh DATA [ROUNDS [OTHER_INSTALLER]]   (DATA/saves holds the demo's saves)" >&2
    exit 2
fi
root="$(cd "$(dirname "$0")/../.." && pwd)"
rounds=${2:-31}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"
cp -R "$1/saves" "$work/data/saves"
this="$root/scripts/install-demo-saves.sh"
if [ $# -eq 3 ]; then
    other=$3
else
    other="$work/other.sh"
    git -C "$root" show 6ac0539:scripts/install-demo-saves.sh > "$other"
fi
pin=()
[ -z "${CPU:-}" ] || pin=(taskset -c "$CPU")

# Each installer has a documents folder of its own, filled by a first run.
run() { # NAME INSTALLER: its time in microseconds in $took
    local start end
    start=$EPOCHREALTIME
    XDG_DOCUMENTS_DIR="$work/$1" "${pin[@]}" bash "$2" "$work/data" > /dev/null
    end=$EPOCHREALTIME
    took=$((10#${end/./} - 10#${start/./}))
}
run this "$this"
run other "$other"
[ "$(ls "$work/this/Tarrowmere_SaveGames")" = "$(ls "$work/other/Tarrowmere_SaveGames")" ] ||
    { echo "the two installed different saves" >&2; exit 1; }

# Median, minimum and maximum of numbers, one a line.
spread() {
    sort -g | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "median %s  min %s  max %s", m, v[1], v[NR] }'
}
: > "$work/this.txt"
: > "$work/other.txt"
: > "$work/ratio.txt"
for ((i = 0; i < rounds; i++)); do
    if ((i % 2 == 0)); then
        run this "$this"; a=$took
        run other "$other"; b=$took
    else
        run other "$other"; b=$took
        run this "$this"; a=$took
    fi
    echo "$a" >> "$work/this.txt"
    echo "$b" >> "$work/other.txt"
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f\n", a / b }' >> "$work/ratio.txt"
done
printf 'install-demo-saves.sh, nothing to install, %d rounds%s\n' "$rounds" "${CPU:+ on processor $CPU}"
printf '  this installer (ms):  %s\n' "$(awk '{ printf "%.2f\n", $1 / 1000 }' "$work/this.txt" | spread)"
printf '  other installer (ms): %s\n' "$(awk '{ printf "%.2f\n", $1 / 1000 }' "$work/other.txt" | spread)"
printf '  ratio this/other:     %s\n' "$(spread < "$work/ratio.txt")"
