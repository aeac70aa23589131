#!/usr/bin/env bash
# Runs the game program on freshly written demo data, without a player:
#   1. the demo's start configuration starts a new game in the demo level;
#      with TM_EXIT_AFTER_FRAMES it presents frames, saves the last one as a
#      BMP of the back buffer's size (1024 x 768 in the demo settings) and
#      ends with exit code 0;
#      with TM_SCENE the demo level scene is drawn over the frames, with
#      TM_LEVEL the demo level is loaded by the game and its scene drawn; a
#      longer run where the wolf kills the player's character logs no error;
#      menu.cfg shows the main menu after the intro video; a missing start
#      configuration, a damaged main.dat and a server port that is taken
#      are named in the log and, when they stop the start, on the terminal;
#   2. started without an end, an interrupt (SIGINT) ends it through the
#      normal shutdown, again with exit code 0.
# Usage: run-game.sh MKDEMO GAME WORK_FOLDER
# The video driver comes from the caller (SDL_VIDEODRIVER; dummy when unset).
set -euo pipefail

mkdemo=$1
game=$2
work=$3
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

fail() {
    echo "run-game: $*" >&2
    if [ -f "$work/log.txt" ]; then
        echo "--- log.txt" >&2
        tr -d '\r' < "$work/log.txt" >&2
    fi
    exit 1
}

rm -rf "$work"
"$mkdemo" "$work" || fail "mkdemo failed"
cd "$work"
# Settings and stored volumes of this run stay in the scratch folder.
export XDG_DOCUMENTS_DIR="$work/documents" XDG_CONFIG_HOME="$work/config"
# The running game's folder is this run's own, apart from any other game.
export XDG_RUNTIME_DIR="$work/runtime" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_DOCUMENTS_DIR" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# 1. A run of five frames.
status=0
TM_EXIT_AFTER_FRAMES=5 TM_SCREENSHOT="$work/last-frame.bmp" timeout 120 "$game" start.cfg || status=$?
[ "$status" -eq 0 ] || fail "the run of five frames ended with $status"
[ -f last-frame.bmp ] || fail "no picture of the last frame"
header=$(od -A n -t x1 -N 26 last-frame.bmp | tr -d ' \n')
[ "${header:0:4}" = "424d" ] || fail "the picture is not a BMP file"
# Width and height: little-endian 32-bit values at bytes 18 and 22.
[ "${header:36:16}" = "0004000000030000" ] || fail "the picture is not 1024 x 768 (header $header)"
grep -q "LOAD TIME" log.txt || fail "the start-up did not finish"
# The start configuration starts a new game in the demo level: the level's
# people and the player's character are made (a failed character ends the
# run with an error), the camera follows the character.
grep -q "INFO: Starting new game" log.txt || fail "no new game was started"
grep -q "Load successful" log.txt || fail "the demo level did not load for the new game"
if grep -Eq "Error creating player character|Error adding being|ERROR initializing being" log.txt; then
    fail "a being of the new game was not made"
fi
# The HUD of the player's class is drawn over the level: the health bar
# at screen (24, 700) is red.
pixels=$(od -A n -t u4 -j 10 -N 4 last-frame.bmp | tr -d ' ')
read -r blue green red < <(od -A n -t u1 -j $((pixels + (767 - 700) * 3072 + 24 * 3)) -N 3 last-frame.bmp)
[ "$red" -gt "$green" ] && [ "$red" -gt "$blue" ] || fail "no HUD health bar at (24, 700): $red $green $blue"

# 1a. A longer run in which the wolf hunts the player's character down: the
#     game loads and shows everything it needs without an error.
sed -e 's/^player_x=.*/player_x=600\r/' -e 's/^player_y=.*/player_y=230\r/' start.cfg > by-the-wolf.cfg
rm -f log.txt
status=0
TM_EXIT_AFTER_FRAMES=150 TM_SCREENSHOT="$work/wolf-frame.bmp" timeout 240 "$game" by-the-wolf.cfg || status=$?
[ "$status" -eq 0 ] || fail "the run by the wolf ended with $status"
if tr -d '\r' < log.txt | grep -q "ERROR"; then
    fail "the run logged an error"
fi

# 1b. The demo level scene drawn over the frames: the grass shows on screen.
status=0
TM_EXIT_AFTER_FRAMES=3 TM_SCREENSHOT="$work/scene-frame.bmp" TM_SCENE='graphics\demo_scene.gfx' \
    timeout 120 "$game" start.cfg || status=$?
[ "$status" -eq 0 ] || fail "the run with the demo scene ended with $status"
pixels=$(od -A n -t u4 -j 10 -N 4 scene-frame.bmp | tr -d ' ')
# Screen (500, 300) of a bottom-up 1024 x 768 picture of 3-byte pixels, as blue, green, red.
read -r blue green red < <(od -A n -t u1 -j $((pixels + (767 - 300) * 3072 + 500 * 3)) -N 3 scene-frame.bmp)
[ "$green" -gt "$red" ] && [ "$green" -gt "$blue" ] || fail "no grass at (500, 300): $red $green $blue"

# 1c. The demo level loaded by the game (scene, map, path sectors, items) and
#     drawn for the default 300 frames: the view pans across the level's
#     scene and ends over the village, with grass at screen (700, 150) and
#     the east house's roof at (320, 10).
status=0
rm -f log.txt
TM_EXIT_AFTER_FRAMES=300 TM_SCREENSHOT="$work/level-frame.bmp" TM_LEVEL=village \
    timeout 240 "$game" start.cfg || status=$?
[ "$status" -eq 0 ] || fail "the run with the demo level ended with $status"
grep -q "Load successful" log.txt || fail "the demo level did not load"
pixels=$(od -A n -t u4 -j 10 -N 4 level-frame.bmp | tr -d ' ')
read -r blue green red < <(od -A n -t u1 -j $((pixels + (767 - 150) * 3072 + 700 * 3)) -N 3 level-frame.bmp)
[ "$green" -gt "$red" ] && [ "$green" -gt "$blue" ] || fail "no grass in the demo level at (700, 150): $red $green $blue"
read -r blue green red < <(od -A n -t u1 -j $((pixels + (767 - 10) * 3072 + 320 * 3)) -N 3 level-frame.bmp)
[ "$red" -gt $((green + 40)) ] && [ "$red" -gt $((blue + 40)) ] || fail "no roof in the demo level at (320, 10): $red $green $blue"

# 1d. The demo's main menu after the intro video: no error, and its first
#     button at screen (50, 150) in its warm brown.
status=0
rm -f log.txt
TM_EXIT_AFTER_FRAMES=200 TM_SCREENSHOT="$work/menu-frame.bmp" timeout 240 "$game" menu.cfg || status=$?
[ "$status" -eq 0 ] || fail "the run to the main menu ended with $status"
if tr -d '\r' < log.txt | grep -q "ERROR"; then
    fail "the run to the main menu logged an error"
fi
pixels=$(od -A n -t u4 -j 10 -N 4 menu-frame.bmp | tr -d ' ')
read -r blue green red < <(od -A n -t u1 -j $((pixels + (767 - 150) * 3072 + 50 * 3)) -N 3 menu-frame.bmp)
[ "$red" -gt "$green" ] && [ "$red" -gt $((blue + 30)) ] || fail "no menu button at (50, 150): $red $green $blue"

# 1e. What stops the start is said: a start configuration that is not there
#     is named in the log; a main.dat that cannot be read is named in the log
#     and on the terminal, and the game that cannot be set up ends with 1; a
#     server whose port is taken says so on the terminal and ends with 1.
status=0
rm -f log.txt
TM_EXIT_AFTER_FRAMES=3 timeout 120 "$game" nosuch.cfg || status=$?
[ "$status" -eq 0 ] || fail "the run without a start configuration ended with $status"
grep -q 'ERROR: The start configuration "nosuch.cfg" cannot be read' log.txt || fail "the missing nosuch.cfg is not logged"
mkdir "$work/damaged"
for f in *; do
    case "$f" in
    damaged | documents | config | runtime | cache | *.bmp | log.txt) ;;
    main.dat) head -c 1000 main.dat > damaged/main.dat ;;
    *) cp -r "$f" damaged/ ;;
    esac
done
status=0
(cd damaged && TM_EXIT_AFTER_FRAMES=3 timeout 120 "$game" start.cfg 2> terminal.txt) || status=$?
[ "$status" -eq 1 ] || fail "the run with a damaged main.dat ended with $status"
grep -q 'Cannot read file "main.dat"' damaged/log.txt || fail "the damaged main.dat is not named in the log"
grep -q 'Cannot read file "main.dat"' damaged/terminal.txt || fail "the damaged main.dat is not named on the terminal"
# A UDP socket of this shell holds a port of its own (bash connects it and
# the system binds it); the server is told to host on that port.
exec 3<> /dev/udp/127.0.0.1/9
inode=$(readlink "/proc/$BASHPID/fd/3" | tr -dc '0-9')
hex=$(awk -v inode="$inode" '$10 == inode { split($2, a, ":"); print a[2] }' /proc/net/udp)
[ -n "$hex" ] || fail "no port to take"
taken=$((16#$hex))
sed -e "s/^net_port=.*/net_port=$taken\r/" server.cfg > taken.cfg
status=0
TM_EXIT_AFTER_FRAMES=3 timeout 120 "$game" taken.cfg 2> terminal.txt || status=$?
exec 3<&-
[ "$status" -eq 1 ] || fail "the server on a taken port ended with $status"
grep -q "UDP port $taken cannot be opened" terminal.txt || fail "the taken port $taken is not said on the terminal"

# 2. An interrupt ends a run without an end.
rm -f log.txt
timeout 120 "$game" start.cfg &
pid=$!
for _ in $(seq 1 600); do
    if grep -q "LOAD TIME" log.txt 2>/dev/null; then
        break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -INT "$pid" 2>/dev/null || true
# The interrupt ends the game within a few seconds.
for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
    fail "the game went on running after the interrupt"
fi
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "the interrupted run ended with $status"
echo "run-game: both runs ended cleanly"
