#!/usr/bin/env bash
# Builds every fuzz target with clang and libFuzzer (with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a given time on its seed
# corpus, fuzz/<folder>/corpus/<Name>/.
#
# An input that crashes a target, leaks, times out or runs out of memory is
# copied into that target's corpus folder, where the test suite replays it:
# fix the fault and commit the input with the fix. Inputs that only reach new
# code stay in a scratch folder, unless -m is given: then they are minimised
# into the corpus (libFuzzer's -merge=1).
#
#   scripts/fuzz.sh [-t seconds] [-p parallel] [-j jobs] [-m] [target...]
#     -t  seconds per target (default 120)
#     -p  targets run at the same time (default 1)
#     -j  build jobs (default $JOBS or 4)
#     -m  also keep the new inputs that reach new code
#     target: a target name (ArchiveOpen) or folder/name; default every one
# BUILD_DIR (default build/fuzz) is the build folder. The exit status is 1
# when any target found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

SECONDS_PER_TARGET=120
PARALLEL=1
BUILD_JOBS="${JOBS:-4}"
MERGE=0
while getopts "t:p:j:m" option; do
  case "$option" in
    t) SECONDS_PER_TARGET="$OPTARG" ;;
    p) PARALLEL="$OPTARG" ;;
    j) BUILD_JOBS="$OPTARG" ;;
    m) MERGE=1 ;;
    *) sed -n '2,21p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

command -v clang++ > /dev/null || { echo "fuzz: clang++ is not installed" >&2; exit 2; }
BUILD_DIR="${BUILD_DIR:-build/fuzz}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1

# Every target, as folder/name.
mapfile -t ALL < <(cd fuzz && ls -1 */*.cpp | sed 's/\.cpp$//' | sort)
TARGETS=()
if [ $# -eq 0 ]; then
  TARGETS=("${ALL[@]}")
else
  for wanted in "$@"; do
    found=""
    for t in "${ALL[@]}"; do
      if [ "$t" = "$wanted" ] || [ "${t#*/}" = "$wanted" ]; then found="$t"; fi
    done
    [ -n "$found" ] || { echo "fuzz: no target $wanted" >&2; exit 2; }
    TARGETS+=("$found")
  done
fi

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTM_SANITIZE=ON -DTM_LIBFUZZER=ON -DTM_BUILD_BENCH=OFF > /dev/null
cmake --build "$BUILD_DIR" -j "$BUILD_JOBS" --target mkdemo $(for t in "${TARGETS[@]}"; do echo "fuzz_${t#*/}"; done)

# Everything a run leaves behind (its own TMPDIR, scratch files, new inputs).
WORK="$(mktemp -d "${TMPDIR:-/tmp}/tm_fuzzrun_XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

# The targets that run the demo game copy the demo data written once here.
for target in "${TARGETS[@]}"; do
  if grep -q 'fuzz/DemoGame.h' "fuzz/$target.cpp"; then
    "$BUILD_DIR/bin/mkdemo" "$WORK/demo-data" > "$WORK/mkdemo.log" 2>&1 ||
      { echo "fuzz: mkdemo failed:" >&2; tail -5 "$WORK/mkdemo.log" >&2; exit 2; }
    export TM_TEST_DEMO_DATA="$WORK/demo-data"
    break
  fi
done

run_target() {
  local target="$1" name="${1#*/}"
  local corpus="$ROOT/fuzz/${target%/*}/corpus/$name"
  local dir="$WORK/$name"
  mkdir -p "$dir/new" "$dir/found" "$dir/tmp" "$corpus"
  local status=0
  # A target that runs the demo game meets tens of thousands of coverage
  # features with every input; libFuzzer's entropic schedule, which counts
  # each of them, then takes about as long as the input itself. Such a target
  # also keeps its game from input to input, so nearly every input ends with
  # more memory held than before it; libFuzzer would then run the input a
  # second time and search the whole heap for leaks, several times the input's
  # own cost. Their leaks are looked for once, when the run ends (LeakSanitizer
  # at exit: a fault without an input), and the test suite's replay of the
  # corpus looks for them again.
  local game_options=()
  if grep -q 'fuzz/DemoGame.h' "fuzz/$target.cpp"; then game_options=(-entropic=0 -detect_leaks=0); fi
  TMPDIR="$dir/tmp" SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy \
  ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$BUILD_DIR/fuzz/fuzz_$name" -max_total_time="$SECONDS_PER_TARGET" -timeout=30 -rss_limit_mb=2560 \
      -artifact_prefix="$dir/found/" -print_final_stats=1 "${game_options[@]}" "$dir/new" "$corpus" > "$dir/log" 2>&1 || status=$?
  local runs
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | grep -o '[0-9]*$' || true)"
  local faults=0
  for f in "$dir"/found/*; do
    [ -e "$f" ] || continue
    cp "$f" "$corpus/"
    faults=$((faults + 1))
    echo "fuzz: $target: kept $(basename "$f") in fuzz/${target%/*}/corpus/$name/"
  done
  if [ "$faults" -eq 0 ] && [ "$status" -ne 0 ]; then
    faults=1 # a fault without an input to keep (outside any input)
  fi
  if [ "$MERGE" -eq 1 ] && [ "$faults" -eq 0 ]; then
    TMPDIR="$dir/tmp" SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy ASAN_OPTIONS="detect_leaks=0" \
      "$BUILD_DIR/fuzz/fuzz_$name" -merge=1 "$corpus" "$dir/new" >> "$dir/log" 2>&1 || true
  fi
  if [ "$faults" -eq 0 ]; then
    echo "fuzz: $target: ${runs:-?} runs in ${SECONDS_PER_TARGET} s, no fault"
  else
    echo "fuzz: $target: FAULT (see the log below)"
    grep -E "ERROR|SUMMARY|runtime error|Test unit written" "$dir/log" | head -5 | sed 's/^/    /' || tail -5 "$dir/log"
    touch "$WORK/$name.fault"
  fi
}

running=0
for target in "${TARGETS[@]}"; do
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$PARALLEL" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

if ls "$WORK"/*.fault > /dev/null 2>&1; then
  exit 1
fi
