#!/usr/bin/env bash
# Installs the dependencies, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

BUILD_DIR="${BUILD_DIR:-build/asan}"
JOBS="${JOBS:-$(nproc)}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:abort_on_error=1}"
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy
# Let ccache share objects between clones in different folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DTM_SANITIZE=ON -DTM_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" -j "$JOBS"

# The state lines and passes of the play-throughs the X pass played, which
# the main pass's runs of the same play-throughs must repeat.
reference="$(cd "$BUILD_DIR" && pwd)/playthrough-reference"
rm -rf "$reference"

# A full run also runs the window, render and game tests on a real X server
# (Xvfb, SDL's x11 driver) when Xvfb is installed; then every test as usual.
# The test programs and the single-player games run side by side, each lane
# on its own server (a window of one must not take the other's input focus).
if [ $# -eq 0 ] && command -v Xvfb > /dev/null 2>&1; then
  xvfb_pids=()
  displays=()
  trap 'kill "${xvfb_pids[@]}" 2> /dev/null || true' EXIT
  # Starts a server of the screen size given (1280x1024x24 when none).
  start_xvfb() {
    local display_file
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${1:-1280x1024x24}" -nolisten tcp 3> "$display_file" 2> /dev/null &
    xvfb_pids+=($!)
    for _ in $(seq 1 100); do
      [ -s "$display_file" ] && break
      sleep 0.1
    done
    if [ ! -s "$display_file" ]; then
      rm -f "$display_file"
      echo "test.sh: Xvfb did not start" >&2
      exit 1
    fi
    displays+=(":$(cat "$display_file")")
    rm -f "$display_file"
  }
  start_xvfb
  start_xvfb
  # The host's and the client's windows side by side without overlapping:
  # a pointer over the other's window would take the focus, and with it the
  # keys a script holds.
  start_xvfb 1920x1200x24
  echo "== window, render and game tests on Xvfb (displays ${displays[*]})"
  (
    # Each test suite has its own cache folder, removed at its end; the GL
    # driver keeps the first one it saw, so its shader cache stays off here.
    export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy MESA_SHADER_CACHE_DISABLE=true
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-x11.supp:print_suppressions=0"
    root="$PWD"
    build=$(cd "$BUILD_DIR" && pwd)
    cd "$build/tests"
    # A window left waiting (a modal box, a stuck event loop) must fail the
    # pass, not block it. A hang is a test that makes no progress: a test
    # program that writes nothing for X11_TEST_TIMEOUT seconds (300 when
    # unset) is ended and the test it was running is named; the program as a
    # whole has no limit, so a slow machine takes longer but does not fail.
    # The game runs limit each of their games, and the play-throughs end a
    # game whose script makes no progress.
    limit="${X11_TEST_TIMEOUT:-300}"
    run_checked() {
      local name="$1" out="$2" status=0
      shift 2
      "$@" > "$out" 2>&1 || status=$?
      if [ "$status" -ne 0 ]; then
        cat "$out"
        echo "test.sh: $name failed on Xvfb" >&2
        exit 1
      fi
    }
    # Runs a test program with gtest's line at each test's start and end in
    # OUT; when nothing is written for the limit, the test that runs (or the
    # program's exit after its last test) has hung: the program is ended and
    # the test named.
    run_tests() {
      local name="$1" out="$2" status=0 hung
      shift 2
      bash "$root/scripts/run-watched.sh" "$limit" "$out" "$@" > "$out" 2>&1 || status=$?
      [ "$status" -eq 0 ] && return 0
      # What the tests printed besides passing: the failures, or the hung test's lines last.
      grep -vE '^\[ +(RUN|OK) +\]' "$out" || true
      if [ "$status" -eq 124 ]; then
        hung=$(awk '/^\[ RUN      \] / { t = $4 } /^\[ +(OK|FAILED|SKIPPED) +\] / { t = "" } END { print t }' "$out")
        if [ -n "$hung" ]; then
          echo "test.sh: $name: the test $hung did not end within $limit s on Xvfb (a window or message box waiting for input?)" >&2
        else
          echo "test.sh: $name did not end within $limit s of its last test on Xvfb" >&2
        fi
      else
        echo "test.sh: $name failed on Xvfb" >&2
      fi
      exit 1
    }
    test_programs() {
      local out="$build/x11-test-output.txt"
      export DISPLAY="$1"
      for t in tests_platform tests_render tests_app; do
        # The network layer's tests need no display and run in the main pass;
        # their transport threads can upset the leak checker's exit scan here.
        filter='*'
        [ "$t" = tests_platform ] && filter='-DPlay8*'
        run_tests "$t" "$out" ./"$t" --gtest_filter="$filter"
        grep -E '^\[  PASSED  \]' "$out" | sed "s/^/$t on Xvfb: /"
      done
      # The test programs end well before the games: this lane then plays
      # the crypt's chest, the locks, the gift, the shrine and the traps.
      play_throughs "$build/x11-test-output.txt" \
        "chest@thief menu.cfg 1280x1024" "chest@paladin menu.cfg 1280x1024" "locks start.cfg" \
        "lockedout start.cfg" "gift start.cfg" "shrine menu.cfg" "traps menu.cfg"
    }
    # Plays each "NAME CONFIG [SIZE]" given after OUT on this lane's display,
    # keeping its state lines and passes for the main pass.
    play_throughs() {
      local out="$1" playthrough name config size
      shift
      for playthrough in "$@"; do
        read -r name config size <<< "$playthrough"
        run_checked "the $name play-through" "$out" bash "$root/tests/app/playthrough/run-playthrough.sh" \
          "$build/bin/mkdemo" "$build/bin/tarrowmere" "$build/playthrough-$name-x11" "$name" "$config" "$size"
        tail -n 1 "$out"
        # The main pass skips those played here, but for the journey: it is
        # played again on a loaded core, its state lines and passes compared
        # with these.
        cp "$build/playthrough-$name-x11/checkpoints.txt" "$reference/$name.txt"
        cp "$build/playthrough-$name-x11/progress.txt" "$reference/$name.progress.txt"
      done
    }
    single_player_games() {
      local out="$build/x11-game-output.txt"
      export DISPLAY="$1"
      run_checked "the game run" "$out" bash "$root/tests/app/run-game.sh" "$build/bin/mkdemo" \
        "$build/bin/tarrowmere" "$build/game-run-x11"
      tail -n 1 "$out"
      run_checked "the quit signals run" "$out" bash "$root/tests/app/run-quit-signals.sh" "$build/bin/mkdemo" \
        "$build/bin/tarrowmere" "$build/quit-signals-run-x11"
      tail -n 1 "$out"
      play_throughs "$out" "journey menu.cfg" "trade start.cfg" "savelist start.cfg 800x600" \
        "question start.cfg 1280x1024" "hud-800 start.cfg 800x600" "hud-1280 start.cfg 1280x1024" \
        "videomode start.cfg 800x600" "supplies start.cfg" \
        "newgame@priest menu.cfg" "newgame@paladin menu.cfg" "newgame@thief menu.cfg" \
        "spell@elenchos menu.cfg" "spell@liberart menu.cfg" "worldmap start.cfg" "party start.cfg" "alchemy start.cfg" "mixing menu.cfg" "smith menu.cfg" \
        "skills-paladin menu.cfg" "skills-thief menu.cfg" "spells menu.cfg" \
        "crypt@priest menu.cfg" "crypt@paladin menu.cfg" "crypt@thief menu.cfg" "raise menu.cfg"
    }
    mkdir -p "$reference"
    test_programs "${displays[0]}" &
    programs_pid=$!
    single_player_games "${displays[1]}" &
    games_pid=$!
    status=0
    wait "$programs_pid" || status=1
    wait "$games_pid" || status=1
    [ "$status" -eq 0 ] || exit 1
    # The host and the client keep step with the wall clock: they play alone.
    # Here they play beside hostile peers (the plain play runs in the tests).
    export DISPLAY="${displays[2]}"
    run_checked "the networked play-through" "$build/x11-network-output.txt" \
      env PLAYTHROUGH_HOSTILE=1 bash "$root/tests/app/playthrough/run-network-playthrough.sh" \
      "$build/bin/mkdemo" "$build/bin/tarrowmere" "$build/playthrough-network-x11"
    tail -n 1 "$build/x11-network-output.txt"
    # The deathmatch and the cooperative game in the hills wait for what
    # they need: side by side, each on its own server. The main pass skips
    # them.
    networked_game() {
      export DISPLAY="$2"
      run_checked "the $1 play-through" "$build/x11-$1-output.txt" \
        bash "$root/tests/app/playthrough/run-network-playthrough.sh" \
        "$build/bin/mkdemo" "$build/bin/tarrowmere" "$build/playthrough-$1-x11" "$1"
      tail -n 1 "$build/x11-$1-output.txt"
      cp "$build/playthrough-$1-x11/checkpoints.txt" "$reference/$1.txt"
    }
    networked_game network-deathmatch "${displays[0]}" &
    deathmatch_pid=$!
    networked_game network-party "${displays[1]}" &
    party_pid=$!
    status=0
    wait "$deathmatch_pid" || status=1
    wait "$party_pid" || status=1
    [ "$status" -eq 0 ] || exit 1
  )
  kill "${xvfb_pids[@]}" 2> /dev/null || true
  wait "${xvfb_pids[@]}" 2> /dev/null || true
  trap - EXIT
  export PLAYTHROUGH_REFERENCE="$reference"
fi

ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 300 "$@"
