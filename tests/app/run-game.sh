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
#      configuration, a damaged main.dat (cut short, emptied, garbage:
#      said first, with what restores it, and nothing after it) and a
#      server port that is taken are named in the log and, when they stop
#      the start, on the terminal;
#      so is the data archive of a game started outside its data folder,
#      a display that cannot be found, and the setting of a screen size the
#      display device refused; the terminal names the game's log, and where
#      games are saved without a documents folder;
#   2. started without an end, an interrupt (SIGINT) ends it through the
#      normal shutdown, again with exit code 0.
# Usage: run-game.sh MKDEMO GAME WORK_FOLDER
# The video driver comes from the caller (SDL_VIDEODRIVER; dummy when unset).
set -euo pipefail

mkdemo=$1
game=$2
work=$3
root="$(cd "$(dirname "$0")/../.." && pwd)"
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
# A damaged main.dat (cut short, emptied, garbage): the first line names it,
# its folder, that it is damaged and what writes it anew, on the terminal
# and in the log, and the start ends there with 1, without a line of what
# follows from it.
mkdir "$work/damaged"
for f in *; do
    case "$f" in
    damaged | documents | config | runtime | cache | *.bmp | log.txt | main.dat) ;;
    *) cp -r "$f" damaged/ ;;
    esac
done
damaged_folder=$(cd damaged && pwd -P)
first="ERROR: The data archive \"main.dat\" in \"$damaged_folder\", which the game cannot start without, cannot be read: it is damaged"
size=$(stat -c %s main.dat)
for how in cut emptied garbage; do
    case $how in
        cut) head -c $((1 << 20)) main.dat > damaged/main.dat ;;
        emptied) : > damaged/main.dat ;;
        garbage) head -c "$size" /dev/urandom > damaged/main.dat ;;
    esac
    rm -f damaged/log.txt
    status=0
    (cd damaged && TM_EXIT_AFTER_FRAMES=3 timeout 120 "$game" start.cfg 2> terminal.txt) || status=$?
    [ "$status" -eq 1 ] || fail "the run with a $how main.dat ended with $status"
    head -n 1 damaged/terminal.txt | grep -qF "tarrowmere: $first" ||
        fail "the $how main.dat is not said first on the terminal: $(cat damaged/terminal.txt)"
    grep -qF "./run.sh sets a damaged demo file aside and writes it anew" damaged/terminal.txt ||
        fail "what restores the $how main.dat is not said: $(cat damaged/terminal.txt)"
    # The terminal says it and names the log; the log says it alone.
    [ "$(grep -vc "this game's log is" damaged/terminal.txt)" -eq 1 ] ||
        fail "the $how main.dat is followed by other lines: $(cat damaged/terminal.txt)"
    [ "$(tr -d '\r' < damaged/log.txt | sed 1,2d | wc -l)" -eq 1 ] && tr -d '\r' < damaged/log.txt | grep -qF "$first" ||
        fail "the log of the $how main.dat holds more or less than its line: $(tr -d '\r' < damaged/log.txt)"
done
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

# 1f. Started outside its data folder, the game names the missing archive
#     and the folder it searched, first of all on the terminal.
mkdir "$work/elsewhere"
elsewhere=$(cd "$work/elsewhere" && pwd -P)
status=0
(cd "$elsewhere" && TM_EXIT_AFTER_FRAMES=3 timeout 120 "$game" start.cfg > /dev/null 2> terminal.txt) || status=$?
[ "$status" -eq 1 ] || fail "the run outside the data folder ended with $status"
head -n 1 "$elsewhere/terminal.txt" | grep -qF "The data archive \"main.dat\" is not in \"$elsewhere\"" ||
    fail "the missing main.dat and the folder searched are not said first: $(cat "$elsewhere/terminal.txt")"
! grep -Eq "Can't open file|Error load|could not be set up" "$elsewhere/terminal.txt" ||
    fail "the missing main.dat is followed by what follows from it: $(cat "$elsewhere/terminal.txt")"

# 1g. Without a display (none named, or one whose server is gone) and without
#     SDL_VIDEODRIVER asking for none, the game says on the terminal and in
#     the log that it found none and what it does then; the run ends.
# SDL tries its display drivers then, as on a desktop: the leak checker of a
# sanitized build is told of the system libraries' own (as on Xvfb).
for display in "" "$work/no-x-server/socket:0"; do
    status=0
    rm -f log.txt
    env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY="$display" TM_EXIT_AFTER_FRAMES=3 \
        LSAN_OPTIONS="suppressions=$root/scripts/lsan-x11.supp:print_suppressions=0" \
        timeout 120 "$game" start.cfg 2> terminal.txt || status=$?
    [ "$status" -eq 0 ] || fail "the run without a display ($display) ended with $status"
    grep -q "no display was found.*runs without a window, unseen, and ends after 3 frames" terminal.txt ||
        fail "the missing display ($display) is not said on the terminal: $(cat terminal.txt)"
    tr -d '\r' < log.txt | grep -q "WARNING: no display was found" || fail "the missing display ($display) is not logged"
done
grep -qF "DISPLAY \"$work/no-x-server/socket:0\" cannot be opened" terminal.txt ||
    fail "the display that cannot be opened is not named: $(cat terminal.txt)"

# 1h. A screen size the display device cannot make still ends the start as
#     a Gfx error, after a line on the terminal and in the log that names the
#     file, the setting and the value the device refused, said before any
#     box. On a display that shows boxes the Gfx box waits for an answer
#     nobody gives: SIGTERM, as timeout(1) sends it, ends the game within a
#     few seconds (its grace is a second), and the box's processes with it.
cp d3dparams.ini d3dparams.ini.kept
sed -i 's/^InitialScreenWidth=.*/InitialScreenWidth=10240\r/' d3dparams.ini
rm -f log.txt terminal.txt
refused="it refused InitialScreenWidth=10240 in $(pwd -P)/d3dparams.ini"
TM_EXIT_AFTER_FRAMES=3 timeout 120 "$game" start.cfg 2> terminal.txt &
runner=$!
# The game's processes: a box waits in a process group of its own.
boxes=
end_boxes() {
    local box
    for box in "$@"; do kill -KILL -- "-$box" "$box" 2>/dev/null || true; done
}
for _ in $(seq 1 1200); do
    kill -0 "$runner" 2>/dev/null || break
    started=$(ps -o pid= --ppid "$runner" | tr -d ' ' | head -n 1 || true)
    [ -n "$started" ] && boxes=$(ps -o pid= --ppid "$started" | tr -d ' ' | tr '\n' ' ' || true)
    [ -n "$boxes" ] && break
    sleep 0.1
done
if [ -n "$boxes" ]; then
    grep -qF "ERROR: The display device cannot make a screen of 10240 x 768 pixels: $refused" terminal.txt ||
        { kill -KILL "$started" 2>/dev/null || true; end_boxes $boxes; fail "the refused setting is not named on the terminal before the box: $(cat terminal.txt)"; }
    asked=${EPOCHREALTIME/./}
    kill -TERM "$started" 2>/dev/null || true
    for _ in $(seq 1 100); do
        kill -0 "$started" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$started" 2>/dev/null; then
        kill -KILL "$started" 2>/dev/null || true
        end_boxes $boxes
        fail "the game with a box up went on running 10 s after SIGTERM"
    fi
    ended=${EPOCHREALTIME/./}
    status=0
    wait "$runner" || status=$?
    echo "run-game: a box of the game was up; SIGTERM ended the game $(((ended - asked) / 1000)) ms later ($status)"
    # Ended before the signal (a box that could not be shown), or by it.
    [ "$status" -eq 0 ] || [ "$status" -eq 1 ] || fail "the run with a screen 10240 pixels wide ended with $status"
    for _ in $(seq 1 50); do
        left=
        for box in $boxes; do
            state=$(ps -o stat= -p "$box" || true)
            case "$state" in "" | Z*) ;; *) left="$left $box" ;; esac
        done
        [ -z "$left" ] && break
        sleep 0.1
    done
    if [ -n "$left" ]; then
        end_boxes $boxes
        fail "the game's box outlived it:$left"
    fi
else
    status=0
    wait "$runner" || status=$?
    [ "$status" -eq 1 ] || fail "the run with a screen 10240 pixels wide ended with $status"
    echo "run-game: no box of the game came up"
    grep -qF "Gfx error: Generic application error" terminal.txt || fail "the Gfx error is not said: $(cat terminal.txt)"
    grep -qF "ERROR: The display device cannot make a screen of 10240 x 768 pixels: $refused" terminal.txt ||
        fail "the refused setting is not named on the terminal: $(cat terminal.txt)"
    # Said before the Gfx box's text.
    [ "$(grep -nF "$refused" terminal.txt | head -n 1 | cut -d: -f1)" -lt \
        "$(grep -nF "Gfx error:" terminal.txt | head -n 1 | cut -d: -f1)" ] ||
        fail "the refused setting is said after the Gfx error: $(cat terminal.txt)"
fi
mv d3dparams.ini.kept d3dparams.ini
tr -d '\r' < log.txt | grep -qF "$refused" || fail "the refused setting is not named in the log"
tr -d '\r' < log.txt | grep -qF "Generic application error" || fail "the Gfx error is not logged"

# 1i. The terminal names the game's log by its full path. Without a
#     documents folder (one whose parent folder is missing, or no HOME) the
#     game says on the terminal and in the log why, and that games are saved
#     in Tarrowmere_SaveGames in the folder it runs in, which it makes.
here=$(pwd -P)
for case in "XDG_DOCUMENTS_DIR=$work/gone/Documents|$work/gone/Documents cannot be made: there is no folder $work/gone" \
    "XDG_DOCUMENTS_DIR=|HOME is not set"; do
    settings=${case%%|*} why=${case#*|}
    rm -rf log.txt Tarrowmere_SaveGames
    status=0
    # shellcheck disable=SC2086
    env -u HOME $settings TM_EXIT_AFTER_FRAMES=3 timeout 120 "$game" start.cfg 2> terminal.txt || status=$?
    [ "$status" -eq 0 ] || fail "the run with $settings ended with $status"
    said="There is no documents folder for saved games ($why): games are saved in $here/Tarrowmere_SaveGames, in the folder the game runs in"
    grep -qxF "tarrowmere: WARNING: $said" terminal.txt ||
        fail "with $settings, where saves go and why is not said on the terminal: $(cat terminal.txt)"
    tr -d '\r' < log.txt | grep -qF "$said" || fail "with $settings, where saves go and why is not logged"
    [ -d Tarrowmere_SaveGames ] || fail "with $settings the save folder was not made in the game's folder"
    grep -qxF "tarrowmere: this game's log is $here/log.txt" terminal.txt ||
        fail "the game's log is not named on the terminal: $(cat terminal.txt)"
done
[ ! -e "$work/gone" ] || fail "the missing parent of the documents folder was made"
rm -rf Tarrowmere_SaveGames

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
