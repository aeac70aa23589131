#!/usr/bin/env bash
# ./run.sh around a stand-in build: the game is started on the demo's menu
# without an argument, on TM_START's file, on the file the argument names
# (a demo file by its name, a file of the caller's by its full path), and a
# second argument or an option gets the usage line without a start.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "run.sh test: $*" >&2
    exit 1
}

# A checkout whose steps before the game do nothing but write the demo
# folder, and whose game writes its folder and arguments to started.txt.
tree="$work/tree"
mkdir -p "$tree/scripts" "$work/bin" "$work/caller"
cp "$root/run.sh" "$tree/"
printf '#!/usr/bin/env bash\nexit 0\n' > "$tree/scripts/install-deps.sh"
printf '#!/usr/bin/env bash\nexit 0\n' > "$tree/scripts/install-demo-saves.sh"
cat > "$tree/scripts/refresh-demo.sh" << 'SCRIPT'
#!/usr/bin/env bash
mkdir -p "$2" && touch "$2/menu.cfg" "$2/start.cfg"
SCRIPT
printf '#!/usr/bin/env bash\nexit 0\n' > "$work/bin/cmake"
mkdir -p "$work/build/bin"
cat > "$work/build/bin/tarrowmere" << 'SCRIPT'
#!/usr/bin/env bash
printf '%s|%s\n' "$PWD" "$*" > "$RUN_TEST_STARTED"
echo "a line on standard output"
[ -z "${RUN_TEST_SAYS:-}" ] || printf '%s\n' "$RUN_TEST_SAYS" >&2
exit "${RUN_TEST_EXIT:-0}"
SCRIPT
chmod +x "$tree"/*.sh "$tree"/scripts/*.sh "$work/bin/cmake" "$work/build/bin/tarrowmere"
touch "$work/caller/mine.cfg"
export PATH="$work/bin:$PATH" BUILD_DIR="$work/build" RUN_TEST_STARTED="$work/started.txt"
export SDL_VIDEODRIVER=dummy TM_EXIT_AFTER_FRAMES=1
unset TM_START

# Runs ./run.sh from the caller's folder; its output in $work/out.txt.
run() {
    rm -f "$work/started.txt"
    local status=0
    (cd "$work/caller" && bash "$tree/run.sh" "$@") > "$work/out.txt" 2>&1 || status=$?
    return "$status"
}
started() {
    [ -f "$work/started.txt" ] || fail "the game was not started: $(cat "$work/out.txt")"
    cat "$work/started.txt"
}

run || fail "run.sh failed: $(cat "$work/out.txt")"
[ "$(started)" = "$work/build/demo|menu.cfg" ] || fail "without an argument the game got $(started)"
TM_START=start.cfg run || fail "run.sh with TM_START failed"
[ "$(started)" = "$work/build/demo|start.cfg" ] || fail "TM_START=start.cfg gave $(started)"
for case in "start.cfg|start.cfg" "mine.cfg|$work/caller/mine.cfg" "$work/caller/mine.cfg|$work/caller/mine.cfg" \
    "nosuch.cfg|nosuch.cfg"; do
    argument=${case%%|*} expected=${case#*|}
    TM_START=menu.cfg run "$argument" || fail "run.sh $argument failed: $(cat "$work/out.txt")"
    [ "$(started)" = "$work/build/demo|$expected" ] || fail "run.sh $argument gave the game $(started)"
done
for arguments in "start.cfg menu.cfg" "--help"; do
    status=0
    # shellcheck disable=SC2086
    run $arguments || status=$?
    [ "$status" -eq 2 ] || fail "run.sh $arguments ended with $status"
    grep -q "usage: ./run.sh \[START_CONFIGURATION\]" "$work/out.txt" || fail "run.sh $arguments gave no usage line"
    [ ! -f "$work/started.txt" ] || fail "run.sh $arguments started the game"
done

# The log run.sh names at the end is the one the game named on the terminal:
# by its full path, or a second game's other name in the demo folder; the
# game's lines and exit code come through.
data="$work/build/demo"
for case in "tarrowmere: this game's log is $data/log.txt|$data/log.txt" \
    "tarrowmere: this game's log is $data/server_log.txt|$data/server_log.txt" \
    "tarrowmere: log.txt is the log of another game running in this folder; this game's log is log.2.txt|$data/log.2.txt" \
    "tarrowmere: WARNING: no display was found|"; do
    says=${case%|*} log=${case##*|}
    status=0
    RUN_TEST_SAYS=$says RUN_TEST_EXIT=3 run || status=$?
    [ "$status" -eq 3 ] || fail "the game's exit code 3 became $status"
    grep -qxF "$says" "$work/out.txt" && grep -qx "a line on standard output" "$work/out.txt" ||
        fail "the game's lines did not reach the terminal: $(cat "$work/out.txt")"
    if [ -n "$log" ]; then
        expected="run.sh: the game ended with exit code 3; its log is $log"
    else
        expected="run.sh: the game ended with exit code 3; it named no log"
    fi
    [ "$(tail -n 1 "$work/out.txt")" = "$expected" ] || fail "after '$says' run.sh said: $(tail -n 1 "$work/out.txt")"
done
echo "run.sh test: the argument, TM_START or the menu reaches the game; a wrong call gets the usage line;" \
    "the log named is the game's"
