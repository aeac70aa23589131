#!/usr/bin/env bash
# SIGINT and SIGTERM end the game program on demo data, whatever it shows:
#   1. during the intro video (one of 30 seconds in place of the demo's, so
#      that the signal comes while it plays), whose modal loop takes the
#      window messages then;
#   2. on the main menu after the intro, in the program's main loop.
# Each ends the game within seconds, with exit code 0.
# Usage: run-quit-signals.sh MKDEMO GAME WORK_FOLDER
# The video driver comes from the caller (SDL_VIDEODRIVER; dummy when unset).
set -euo pipefail

mkdemo=$1
game=$2
work=$3
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
pid=

fail() {
    echo "run-quit-signals: $*" >&2
    if [ -f "$work/log.txt" ]; then
        echo "--- log.txt" >&2
        tr -d '\r' < "$work/log.txt" >&2
    fi
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    exit 1
}

rm -rf "$work"
"$mkdemo" "$work" > /dev/null || fail "mkdemo failed"
cd "$work"
export XDG_DOCUMENTS_DIR="$work/documents" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_DOCUMENTS_DIR" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# The long intro, read from the folder as the demo's own is from video.dat.
mkdir -p long/Video
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=5 \
    -f lavfi -i sine=frequency=440:sample_rate=22050 -t 30 -c:v wmv2 -c:a wmav2 -b:a 32k -ac 1 \
    long/Video/movie00.wmv || fail "ffmpeg could not make the long intro"
mv video.dat long/

# Starts the game on the main menu with the intro of the row; once the line
# before the intro, or the line of the menu after it, is in the log, sends
# the signal; the game ends within the limit with exit code 0.
run_row() {
    local screen=$1 signal=$2 line asked ended status
    rm -rf Video video.dat log.txt
    if [ "$screen" = intro ]; then
        cp -r long/Video .
        line="Load successful" # the main menu's level, loaded before the intro
    else
        cp long/video.dat .
        line="LOAD TIME"
    fi
    "$game" menu.cfg > /dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 1200); do
        [ -f log.txt ] && tr -d '\r' < log.txt | grep -q "$line" && break
        kill -0 "$pid" 2>/dev/null || fail "the game ended before the $screen"
        sleep 0.1
    done
    tr -d '\r' < log.txt | grep -q "$line" || fail "the game did not reach the $screen"
    if [ "$screen" = intro ] && grep -q "LOAD TIME" log.txt; then
        fail "the intro was over before the signal"
    fi
    asked=${EPOCHREALTIME/./}
    kill "-$signal" "$pid"
    for _ in $(seq 1 600); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "the game went on 60 s after SIG$signal during the $screen"
    ended=${EPOCHREALTIME/./}
    status=0
    wait "$pid" || status=$?
    pid=
    [ "$status" -eq 0 ] || fail "SIG$signal during the $screen ended the game with $status"
    echo "run-quit-signals: SIG$signal during the $screen ended the game $(((ended - asked) / 1000)) ms later"
}

for screen in intro menu; do
    for signal in INT TERM; do
        run_row "$screen" "$signal"
    done
done
