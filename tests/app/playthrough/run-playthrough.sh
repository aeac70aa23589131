#!/usr/bin/env bash
# Plays the demo as a player would: the game runs on freshly written demo data
# with an input script (TM_INPUT_SCRIPT) and checks each checkpoint's game
# state line against the expected lines beside the script. The run passes
# when the game ends with exit status 0 (every line played, every checkpoint
# as expected) and its log has no ERROR line and left no line out.
#
# Usage: run-playthrough.sh MKDEMO GAME WORK_FOLDER NAME [CONFIG [SIZE]]
#   NAME.script and NAME.expected are read from this folder; CONFIG is the
#   demo's start configuration to start with (start.cfg when not given);
#   NAME.sed, when present, edits that configuration. SIZE (WIDTHxHEIGHT,
#   such as 800x600) is the screen size the game starts at (the demo's
#   own when not given).
#   A NAME of the form BASE@CASE plays one case of a table: the line of
#   BASE.cases that starts with CASE gives words KEY=VALUE, and each @KEY@ of
#   BASE.script and BASE.expected is played and expected as its VALUE.
# The video driver comes from the caller (SDL_VIDEODRIVER; dummy when unset).
#
# A run that stops making progress has hung: the game tells each script line
# it moves to and every 100 passes (TM_INPUT_PROGRESS), and when nothing new
# comes for PLAYTHROUGH_STALL seconds (300 when unset) it is ended. Its length
# alone is no hang: a slow or loaded machine plays the same passes later.
#
# PLAYTHROUGH_LOAD=1 runs the game on one core of those this script may use,
# beside a busy process on that core: every thread of the game then waits for
# the processor at moments of its own, and the run must come out the same.
# The checkpoints' state lines are kept in WORK_FOLDER/checkpoints.txt and
# the passes at which the script moved on in WORK_FOLDER/progress.txt; when
# PLAYTHROUGH_REFERENCE names a folder that holds NAME.txt and
# NAME.progress.txt, those of an earlier run of the same game, this run's
# must be the same: the same state after the same passes. A play-through is
# played once: with such an earlier run it is played again only on a loaded
# core (PLAYTHROUGH_LOAD=1) or when PLAYTHROUGH_AGAIN=1 asks for it; otherwise
# it ends at once with status 77, skipped (./test.sh's X pass plays every
# play-through and CTest's pass then plays only the loaded one again).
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

reference="${PLAYTHROUGH_REFERENCE:+$PLAYTHROUGH_REFERENCE/$name}"
if [ -n "$reference" ] && [ -f "$reference.txt" ] && [ "${PLAYTHROUGH_LOAD:-0}" != 1 ] &&
    [ "${PLAYTHROUGH_AGAIN:-0}" != 1 ]; then
    echo "run-playthrough $name: played already (its state lines are in $reference.txt); skipped"
    exit 77
fi

base=${name%%@*}
script="$here/$base.script"
expected="$here/$base.expected"

rm -rf "$work"
"$mkdemo" "$work" > /dev/null || fail "mkdemo failed"
cd "$work"
if [ "$base" != "$name" ]; then
    case_name=${name#*@}
    read -r -a words < <(grep -E "^$case_name( |$)" "$here/$base.cases") ||
        fail "$base.cases has no case $case_name"
    substitute=()
    for word in "${words[@]:1}"; do
        [[ "$word" =~ ^([A-Za-z0-9_]+)=(.*)$ ]] || fail "the word $word of case $case_name is not KEY=VALUE"
        value=$(printf '%s' "${BASH_REMATCH[2]}" | sed -e 's/[\\/&|]/\\&/g')
        substitute+=(-e "s|@${BASH_REMATCH[1]}@|$value|g")
    done
    sed "${substitute[@]}" "$script" > "$work/$name.script"
    sed "${substitute[@]}" "$expected" > "$work/$name.expected"
    ! grep -n '@[A-Za-z0-9_]*@' "$work/$name.script" "$work/$name.expected" ||
        fail "case $case_name leaves the keys above unset"
    script="$work/$name.script"
    expected="$work/$name.expected"
fi
export XDG_DOCUMENTS_DIR="$work/documents" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_DOCUMENTS_DIR" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" checkpoints
chmod 700 "$XDG_RUNTIME_DIR"
# The demo's own saves are offered on the Load page, as ./run.sh does.
bash "$here/../../../scripts/install-demo-saves.sh" "$work"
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
if [ -f "$here/$base.sed" ]; then
    sed -f "$here/$base.sed" "$config" > playthrough.cfg
    config=playthrough.cfg
fi

source "$here/loaded-core.sh" first

stall=${PLAYTHROUGH_STALL:-300}
progress="$work/progress.txt"
: > "$progress"
status=0
TM_INPUT_SCRIPT="$script" TM_INPUT_EXPECTED="$expected" TM_CHECKPOINT_DIR="$work/checkpoints" \
    TM_INPUT_PROGRESS="$progress" bash "$here/../../../scripts/run-watched.sh" "$stall" "$progress" \
    "${pin[@]}" "$game" "$config" > output.txt 2>&1 || status=$?
if [ -n "${busy_core_pid:-}" ]; then
    kill "$busy_core_pid" 2> /dev/null || true
    wait "$busy_core_pid" 2> /dev/null || true
fi
cat output.txt
if [ "$status" -eq 124 ]; then
    read -r _ pass _ line < <(tail -n 1 "$progress") || true
    fail "the game made no progress for $stall s${line:+ on line $line of $name.script (pass $pass)}: ended as hung"
fi
[ "$status" -eq 0 ] || fail "the game ended with $status (pictures of the checkpoints in $work/checkpoints)"
if [ -f log.txt ] && tr -d '\r' < log.txt | grep -q "ERROR"; then
    fail "the log has an error line"
fi
# The log's thinning never touches a player's ordinary game.
if [ -f log.txt ] && grep -q "left out of the log" log.txt; then
    fail "the log left lines out"
fi
grep '^checkpoint ' output.txt > checkpoints.txt || true
echo "run-playthrough $name: every checkpoint as expected"
if [ -n "$reference" ] && [ -f "$reference.txt" ]; then
    diff "$reference.txt" checkpoints.txt >&2 || fail "the state lines differ from those of the earlier run in $reference.txt"
    diff "$reference.progress.txt" "$progress" >&2 ||
        fail "the script moved on at other passes than in the earlier run in $reference.progress.txt"
    echo "run-playthrough $name: the same state lines at the same passes as the earlier run"
fi
