#!/usr/bin/env bash
# Starts the game on the demo data set.
#
# Installs what is missing (the same packages as ./test.sh), builds the
# Release program, writes the demo data into build/release/demo when it is
# missing or older than its generator (keeping the log, screenshots and other
# files the player made there: scripts/refresh-demo.sh), and starts the game
# there. With a display it opens a window; without one it runs headless and
# ends by itself after a few hundred frames, saving a picture of the last one.
#
#   ./run.sh [START_CONFIGURATION]
#
# The argument is the game's own: its start-configuration file. Without one
# the game starts from the demo's main menu (menu.cfg: the intro video, then
# the menu), or from TM_START's file (TM_START=start.cfg: the demo's new game
# straight away). A name of a file in the demo folder (start.cfg, server.cfg,
# client.cfg) is read there; another file is read where it is.
#
# Environment: TM_EXIT_AFTER_FRAMES=N ends the run after N frames and
# TM_SCREENSHOT=path saves the last one; BUILD_DIR and JOBS as for ./test.sh.
set -euo pipefail
if [ $# -gt 1 ] || [[ "${1:-}" == -* ]]; then
  echo "usage: ./run.sh [START_CONFIGURATION]   (menu.cfg, start.cfg, server.cfg, client.cfg or a file of your own)" >&2
  exit 2
fi
start="${1:-${TM_START:-menu.cfg}}"
caller=$PWD
cd "$(dirname "$0")"
./scripts/install-deps.sh

BUILD_DIR="${BUILD_DIR:-build/release}"
JOBS="${JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target tarrowmere mkdemo

build=$(cd "$BUILD_DIR" && pwd)
data="$build/demo"
./scripts/refresh-demo.sh "$build/bin/mkdemo" "$data"
# The demo's own saves (the veterans before the crypt) on the Load page; on
# a full or read-only disk the installer says which it could not install,
# and the game starts without them.
./scripts/install-demo-saves.sh "$data" ||
  echo "run.sh: not every demo save is installed (see above); the game starts without it" >&2

# The game runs in the demo folder: a file of the caller's that is not one
# of the demo folder's is given to it by its full path.
if [ ! -e "$data/$start" ] && [ -e "$caller/$start" ]; then
  start=$(cd "$caller" && realpath -- "$start")
fi

cd "$data"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ "${SDL_VIDEODRIVER:-}" = dummy ]; then
  export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
  export TM_EXIT_AFTER_FRAMES="${TM_EXIT_AFTER_FRAMES:-300}" TM_SCREENSHOT="${TM_SCREENSHOT:-$data/last-frame.bmp}"
  echo "run.sh: no display: running headless for $TM_EXIT_AFTER_FRAMES frames; the last one goes to $TM_SCREENSHOT"
fi
# The game names the log it writes on the terminal ("this game's log is
# ..."): log.txt, server_log.txt or client_log.txt, or log.2.txt and so on
# beside another running game's. Its terminal lines pass through tee, which
# keeps them to name that log when the game ends; Ctrl-C and SIGTERM are
# the game's to answer, so tee goes on reading until the game is done.
said=$(mktemp)
trap 'rm -f "$said"' EXIT
set +e
{
  "$build/bin/tarrowmere" "$start" 2>&1 >&3 3>&- | (trap '' INT TERM && exec tee "$said" >&2 3>&-)
  status=${PIPESTATUS[0]}
} 3>&1
set -e
log=$(sed -n "s/^tarrowmere: .*this game's log is //p" "$said" | tail -n 1)
if [ -z "$log" ]; then
  echo "run.sh: the game ended with exit code $status; it named no log"
else
  [[ $log == /* ]] || log="$data/$log"
  echo "run.sh: the game ended with exit code $status; its log is $log"
fi
exit "$status"
