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

# A full run also runs the window, render and game tests on a real X server
# (Xvfb, SDL's x11 driver) when Xvfb is installed; then every test as usual.
if [ $# -eq 0 ] && command -v Xvfb > /dev/null 2>&1; then
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$display_file" 2> /dev/null &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2> /dev/null || true; rm -f "$display_file"' EXIT
  for _ in $(seq 1 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  if [ ! -s "$display_file" ]; then
    echo "test.sh: Xvfb did not start" >&2
    exit 1
  fi
  echo "== window, render and game tests on Xvfb (display :$(cat "$display_file"))"
  (
    # Each test suite has its own cache folder, removed at its end; the GL
    # driver keeps the first one it saw, so its shader cache stays off here.
    export DISPLAY=":$(cat "$display_file")" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy MESA_SHADER_CACHE_DISABLE=true
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-x11.supp:print_suppressions=0"
    root="$PWD"
    build=$(cd "$BUILD_DIR" && pwd)
    cd "$build/tests"
    out="$build/x11-test-output.txt"
    # A window left waiting (a modal box, a stuck event loop) must fail the
    # pass, not block it: every program runs under a time limit.
    limit="${X11_TEST_TIMEOUT:-600}"
    run_limited() {
      local name="$1" status=0
      shift
      timeout --kill-after=10 "$limit" "$@" > "$out" 2>&1 || status=$?
      if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        cat "$out"
        echo "test.sh: $name did not end within $limit s on Xvfb (a window or message box waiting for input?)" >&2
        exit 1
      elif [ "$status" -ne 0 ]; then
        cat "$out"
        echo "test.sh: $name failed on Xvfb" >&2
        exit 1
      fi
    }
    for t in tests_platform tests_render tests_app; do
      # The network layer's tests need no display and run in the main pass;
      # their transport threads can upset the leak checker's exit scan here.
      filter='*'
      [ "$t" = tests_platform ] && filter='-DPlay8*'
      run_limited "$t" ./"$t" --gtest_brief=1 --gtest_filter="$filter"
      grep -E '^\[  PASSED  \]' "$out" | sed "s/^/$t on Xvfb: /"
    done
    run_limited "the game run" bash "$root/tests/app/run-game.sh" "$build/bin/mkdemo" "$build/bin/tarrowmere" \
      "$build/game-run-x11"
    tail -n 1 "$out"
    for playthrough in "journey menu.cfg" "trade start.cfg"; do
      read -r name config <<< "$playthrough"
      run_limited "the $name play-through" bash "$root/tests/app/playthrough/run-playthrough.sh" \
        "$build/bin/mkdemo" "$build/bin/tarrowmere" "$build/playthrough-$name-x11" "$name" "$config"
      tail -n 1 "$out"
    done
    run_limited "the networked play-through" bash "$root/tests/app/playthrough/run-network-playthrough.sh" \
      "$build/bin/mkdemo" "$build/bin/tarrowmere" "$build/playthrough-network-x11"
    tail -n 1 "$out"
  )
  kill "$xvfb_pid" 2> /dev/null || true
  wait "$xvfb_pid" 2> /dev/null || true
  rm -f "$display_file"
  trap - EXIT
fi

ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 300 "$@"
