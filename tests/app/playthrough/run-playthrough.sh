#!/usr/bin/env bash
# Plays the demo as a player would: the game runs on freshly written demo data
# with an input script (TM_INPUT_SCRIPT) and checks each checkpoint's game
# state line against the expected lines beside the script. The run passes
# when the game ends with exit status 0 (every line played, every checkpoint
# as expected) and its log has no ERROR line.
#
# Usage: run-playthrough.sh MKDEMO GAME WORK_FOLDER NAME [CONFIG [SIZE]]
#   NAME.script and NAME.expected are read from this folder; CONFIG is the
#   demo's start configuration to start with (start.cfg when not given);
#   NAME.sed, when present, edits that configuration. SIZE (WIDTHxHEIGHT,
#   such as 800x600) is the screen size the game starts at (the demo's
#   own when not given).
# The video driver comes from the caller (SDL_VIDEODRIVER; dummy when unset).
set -euo pipefail

mkdemo=$(realpath "$1")
game=$(realpath "$2")
work=$3
name=$4
start_config=${5:-start.cfg}
size=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

fail() {
    echo "run-playthrough $name: $*" >&2
    if [ -f "$work/log.txt" ]; then
        echo "--- the last lines of log.txt" >&2
        tr -d '\r' < "$work/log.txt" | tail -n 40 >&2
    fi
    exit 1
}

rm -rf "$work"
"$mkdemo" "$work" > /dev/null || fail "mkdemo failed"
cd "$work"
export XDG_DOCUMENTS_DIR="$work/documents" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_DOCUMENTS_DIR" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" checkpoints
chmod 700 "$XDG_RUNTIME_DIR"
# Motion blur off: fewer render targets a frame.
if [ -f d3dparams.ini ]; then
    sed -i -e 's/^WantMotionBlur=.*/WantMotionBlur=0\r/' d3dparams.ini
fi
if [ -n "$size" ]; then
    [[ "$size" =~ ^([0-9]+)x([0-9]+)$ ]] || fail "the size $size is not WIDTHxHEIGHT"
    sed -i -e "s/^InitialScreenWidth=.*/InitialScreenWidth=${BASH_REMATCH[1]}\r/" \
        -e "s/^InitialScreenHeight=.*/InitialScreenHeight=${BASH_REMATCH[2]}\r/" d3dparams.ini
fi

config=$start_config
[ -f "$config" ] || fail "the demo data has no $config"
if [ -f "$here/$name.sed" ]; then
    sed -f "$here/$name.sed" "$config" > playthrough.cfg
    config=playthrough.cfg
fi

status=0
TM_INPUT_SCRIPT="$here/$name.script" TM_INPUT_EXPECTED="$here/$name.expected" TM_CHECKPOINT_DIR="$work/checkpoints" \
    timeout --kill-after=10 "${PLAYTHROUGH_TIMEOUT:-400}" "$game" "$config" > output.txt 2>&1 || status=$?
cat output.txt
[ "$status" -eq 0 ] || fail "the game ended with $status (pictures of the checkpoints in $work/checkpoints)"
if [ -f log.txt ] && tr -d '\r' < log.txt | grep -q "ERROR"; then
    fail "the log has an error line"
fi
echo "run-playthrough $name: every checkpoint as expected"
