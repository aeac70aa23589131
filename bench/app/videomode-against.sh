#!/usr/bin/env bash
# The display-mode play-through (tests/app/playthrough/videomode.script: two
# mode changes from the game menu's video options) played by two game
# programs on a slow disk, in one interleaved run: each round plays A and B
# once, the order alternating from round to round. The disk is slow_fsync.so
# (built beside the benchmarks with TM_BUILD_BENCH=ON), whose fsync and
# fdatasync take TM_SLOW_FSYNC_MS (500) ms longer; it counts the calls made
# on the game's thread and times the passes of the main loop (the time
# between two presented frames: on a display, SDL_VIDEODRIVER=x11, such as
# an Xvfb server of 1280 x 1024; SDL's dummy driver, the default, presents
# none and counts only the fsyncs), at 800 x 600 as the play-through
# starts. Prints every round's game-thread fsyncs, passes, longest pass and
# the frame that ended it, then min/max of the fsyncs and the longest pass
# for A and B.
#
# Usage: videomode-against.sh GAME_A GAME_B MKDEMO SLOW_FSYNC [ROUNDS]
#   ROUNDS  rounds (default 3)
# e.g. the build of another commit against this one's (Release builds):
#   SDL_VIDEODRIVER=x11 DISPLAY=:99 bench/app/videomode-against.sh ../other/build/release/bin/tarrowmere \
#       build/release/bin/tarrowmere build/release/bin/mkdemo build/release/bench/slow_fsync.so
set -euo pipefail

[ $# -ge 4 ] || { echo "usage: videomode-against.sh GAME_A GAME_B MKDEMO SLOW_FSYNC [ROUNDS]" >&2; exit 2; }
game_a=$(realpath "$1")
game_b=$(realpath "$2")
mkdemo=$(realpath "$3")
slow=$(realpath "$4")
rounds=${5:-3}
here=$(cd "$(dirname "$0")" && pwd)
script="$here/../../tests/app/playthrough/videomode.script"

work=$(mktemp -d "${TMPDIR:-/tmp}/videomode-against.XXXXXX")
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" SDL_AUDIODRIVER=dummy

# One play: prints "fsyncs passes longest_ms longest_at".
play() {
    local data="$work/data"
    rm -rf "$data"
    "$mkdemo" "$data" > /dev/null
    mkdir -p "$data/documents" "$data/config" "$data/cache" "$data/runtime"
    chmod 700 "$data/runtime"
    sed -i -e 's/^WantMotionBlur=.*/WantMotionBlur=0\r/' -e 's/^InitialScreenWidth=.*/InitialScreenWidth=800\r/' \
        -e 's/^InitialScreenHeight=.*/InitialScreenHeight=600\r/' "$data/d3dparams.ini"
    (cd "$data" && XDG_DOCUMENTS_DIR="$data/documents" XDG_CONFIG_HOME="$data/config" \
        XDG_CACHE_HOME="$data/cache" XDG_RUNTIME_DIR="$data/runtime" TM_INPUT_SCRIPT="$script" \
        TM_CHECKPOINT_DIR="$data" TM_SLOW_FSYNC_REPORT="$work/report" LD_PRELOAD="$slow" \
        "$1" start.cfg > "$work/output" 2>&1) || { echo "videomode-against: $1 failed:" >&2; tail "$work/output" >&2; exit 1; }
    grep -q "InitialScreenWidth=800" "$data/documents/Tarrowmere_SaveGames/d3dparams.ini" ||
        { echo "videomode-against: $1 did not keep the last mode" >&2; exit 1; }
    sed -e "s/[a-z_]*=//g" "$work/report"
}

results="$work/results"
: > "$results"
echo "round  A: fsyncs passes longest_ms at   B: fsyncs passes longest_ms at"
for ((r = 1; r <= rounds; r++)); do
    if ((r % 2)); then
        a=$(play "$game_a"); b=$(play "$game_b")
    else
        b=$(play "$game_b"); a=$(play "$game_a")
    fi
    echo "$a $b" >> "$results"
    printf "%5d  %s   %s\n" "$r" "$a" "$b"
done
awk 'NR == 1 { for (i = 1; i <= 8; i++) { lo[i] = $i; hi[i] = $i } }
     { for (i = 1; i <= 8; i++) { if ($i < lo[i]) lo[i] = $i; if ($i > hi[i]) hi[i] = $i } }
     END {
         printf "A: game-thread fsyncs %s-%s, longest pass %s-%s ms\n", lo[1], hi[1], lo[3], hi[3]
         printf "B: game-thread fsyncs %s-%s, longest pass %s-%s ms\n", lo[5], hi[5], lo[7], hi[7]
     }' "$results"
