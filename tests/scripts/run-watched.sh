#!/usr/bin/env bash
# The watcher of runs that show their progress in a file: a slow run that
# keeps writing is not ended, a run that stops writing is ended as hung with
# status 124, and a run's own failure keeps its status.
set -euo pipefail
watch="$(cd "$(dirname "$0")/../.." && pwd)/scripts/run-watched.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "run-watched test: $*" >&2
    exit 1
}

# 1. Four seconds, a line a second, under a limit of two: no hang.
status=0
bash "$watch" 2 "$work/slow.txt" bash -c 'for i in 1 2 3 4; do echo "step $i"; sleep 1; done' \
    > "$work/slow.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "a slow run that makes progress ended with $status"
[ "$(wc -l < "$work/slow.txt")" -eq 4 ] || fail "the slow run did not finish"

# 2. A line, then nothing: ended as hung long before its own end.
start=$SECONDS
status=0
bash "$watch" 2 "$work/hung.txt" bash -c 'echo "step 1"; exec sleep 120' > "$work/hung.txt" 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "a run that stopped making progress ended with $status"
[ $((SECONDS - start)) -lt 60 ] || fail "the hung run was not ended soon after its limit"

# 3. A run's own failure is its status.
status=0
bash "$watch" 2 "$work/failed.txt" bash -c 'echo out; exit 3' > "$work/failed.txt" 2>&1 || status=$?
[ "$status" -eq 3 ] || fail "a failed run ended with $status"
echo "run-watched test: a slow run passes, a hung one ends with 124, a failure keeps its status"
