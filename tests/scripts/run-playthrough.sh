#!/usr/bin/env bash
# The play-through runner around a stand-in game: a game that stops making
# progress is ended and named by its script line and pass; a run played
# already is skipped unless asked for again; a run whose state lines or
# passes differ from an earlier run's fails, the same ones pass; a loaded run
# plays the game on one core.
set -euo pipefail
runner="$(cd "$(dirname "$0")/../.." && pwd)/tests/app/playthrough/run-playthrough.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "run-playthrough test: $*" >&2
    exit 1
}

# The demo data: a start configuration alone.
cat > "$work/mkdemo" << 'EOF'
#!/usr/bin/env bash
mkdir -p "$1" && printf 'x\r\n' > "$1/start.cfg"
EOF
# The game: its progress and its checkpoint line by FAKE_PASS, FAKE_LINE
# and FAKE_STATE; with FAKE_HANG it stops there.
cat > "$work/game" << 'EOF'
#!/usr/bin/env bash
echo "pass 1 line 2" >> "$TM_INPUT_PROGRESS"
echo "pass $FAKE_PASS line $FAKE_LINE" >> "$TM_INPUT_PROGRESS"
echo "checkpoint end: $FAKE_STATE"
taskset -pc $$ | sed 's/.*: *//' > cores.txt
[ -z "${FAKE_HANG:-}" ] || exec sleep 120
EOF
chmod +x "$work/mkdemo" "$work/game"

# Runs the runner as the play-through "fake"; its output in $work/out.txt.
play() {
    local status=0
    bash "$runner" "$work/mkdemo" "$work/game" "$work/run" fake > "$work/out.txt" 2>&1 || status=$?
    return "$status"
}
export PLAYTHROUGH_STALL=2 FAKE_PASS=40 FAKE_LINE=7 FAKE_STATE="x=1"

# 1. A game that makes no progress: ended soon, named by line and pass.
start=$SECONDS
FAKE_HANG=1 play && fail "a hung game passed"
[ $((SECONDS - start)) -lt 60 ] || fail "the hung game was not ended soon after its limit"
grep -q "no progress for 2 s on line 7 of fake.script (pass 40): ended as hung" "$work/out.txt" ||
    fail "the hung game was not named by its line: $(cat "$work/out.txt")"

# 2. A run compared with an earlier one: the same lines and passes pass,
#    another state or another pass fails.
play || fail "the plain run failed: $(cat "$work/out.txt")"
mkdir "$work/reference"
cp "$work/run/checkpoints.txt" "$work/reference/fake.txt"
cp "$work/run/progress.txt" "$work/reference/fake.progress.txt"
export PLAYTHROUGH_REFERENCE="$work/reference"
status=0
play || status=$?
[ "$status" -eq 77 ] || fail "a run played already was played again (status $status): $(cat "$work/out.txt")"
grep -q "played already" "$work/out.txt" || fail "the skipped run did not say why"
export PLAYTHROUGH_AGAIN=1
play || fail "the same run failed against itself: $(cat "$work/out.txt")"
grep -q "the same state lines at the same passes" "$work/out.txt" || fail "the runs were not compared"
FAKE_STATE="x=2" play && fail "another state line passed"
grep -q "the state lines differ" "$work/out.txt" || fail "another state line failed otherwise"
FAKE_PASS=41 play && fail "another pass passed"
grep -q "moved on at other passes" "$work/out.txt" || fail "another pass failed otherwise"
unset PLAYTHROUGH_REFERENCE PLAYTHROUGH_AGAIN

# 3. A loaded run: the game on a single core.
PLAYTHROUGH_LOAD=1 play || fail "the loaded run failed: $(cat "$work/out.txt")"
[[ "$(cat "$work/run/cores.txt")" =~ ^[0-9]+$ ]] || fail "the loaded game ran on cores $(cat "$work/run/cores.txt")"
echo "run-playthrough test: a hung game is named by its line, a run played already is skipped, runs compare by state and pass, a loaded run takes one core"
