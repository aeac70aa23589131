#!/usr/bin/env bash
# The demo folder's refresh: the set is rewritten when its generator is newer,
# the player's files stay, files the set dropped go, a changed d3dparams.ini is
# kept, a failed generator leaves the folder as it was, and a second refresh
# started during a first waits for it and then finds nothing to do.
set -euo pipefail
refresh="$(cd "$(dirname "$0")/../.." && pwd)/scripts/refresh-demo.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "refresh-demo test: $*" >&2
    exit 1
}

# A generator whose set is chosen by the file "version" beside it; every run
# is counted in "runs".
mkdemo="$work/mkdemo"
cat > "$mkdemo" << 'EOF'
#!/usr/bin/env bash
set -e
here=$(dirname "$0")
# Its files open as what they are.
[ "$1" != --check ] || exit 0
version=$(cat "$here/version")
echo run >> "$here/runs"
# While "hold" is there the generator waits, as a long one does.
while [ -e "$here/hold" ]; do sleep 0.05; done
mkdir -p "$1/Video"
echo "start $version" > "$1/start.cfg"
echo "archive $version" > "$1/main.dat"
echo "movie" > "$1/Video/movie00.wmv"
case $version in
    1) echo "width=1024" > "$1/d3dparams.ini"; echo "old" > "$1/Video/dropped.txt" ;;
    2) echo "width=1024" > "$1/d3dparams.ini"; echo "demo notes" > "$1/notes.txt" ;;
    3) printf 'width=1024\nLockable=1\n' > "$1/d3dparams.ini" ;;
    fail) exit 3 ;;
esac
EOF
chmod +x "$mkdemo"
data="$work/build/demo"
runs() { wc -l < "$work/runs"; }
newer() { touch -d '2 minutes ago' "$data/.demo-files"; }
expect() { # FILE CONTENT
    [ -f "$data/$1" ] || fail "$1 is missing"
    [ "$(cat "$data/$1")" = "$2" ] || fail "$1 holds '$(cat "$data/$1")', not '$2'"
}

# 1. The first refresh writes the set; a second one with the same generator
# does nothing.
echo 1 > "$work/version"
bash "$refresh" "$mkdemo" "$data" > /dev/null
expect start.cfg "start 1"
expect Video/dropped.txt "old"
bash "$refresh" "$mkdemo" "$data" > /dev/null
[ "$(runs)" -eq 1 ] || fail "an up-to-date folder was written again"

# 2. The player plays: a log, screenshots, the last frame, a folder of their
# own, a display mode chosen, a file named like a coming file of the set. A
# newer generator rewrites the set around them.
echo "the log" > "$data/log.txt"
echo "shot" > "$data/Tarrowmere_screenshot_0001.bmp"
echo "frame" > "$data/last-frame.bmp"
mkdir "$data/mine" && echo "kept" > "$data/mine/plan.txt"
echo "width=800" > "$data/d3dparams.ini"
echo "my notes" > "$data/notes.txt"
echo 2 > "$work/version"
newer
bash "$refresh" "$mkdemo" "$data" > /dev/null
[ "$(runs)" -eq 2 ] || fail "a newer generator did not rewrite the set"
expect start.cfg "start 2"
expect main.dat "archive 2"
expect log.txt "the log"
expect Tarrowmere_screenshot_0001.bmp "shot"
expect last-frame.bmp "frame"
expect mine/plan.txt "kept"
expect d3dparams.ini "width=800"
expect notes.txt "demo notes"
expect notes.txt.player "my notes"
[ ! -e "$data/Video/dropped.txt" ] || fail "a file the set dropped was left"
expect Video/movie00.wmv "movie"

# 3. A set that changes d3dparams.ini itself: the new one is written and the
# player's is kept beside it.
echo 3 > "$work/version"
newer
bash "$refresh" "$mkdemo" "$data" > /dev/null
expect d3dparams.ini "$(printf 'width=1024\nLockable=1')"
expect d3dparams.ini.player "width=800"
expect notes.txt.player "my notes"
[ ! -e "$data/notes.txt" ] || fail "a file the set dropped was left"

# 4. A failing generator leaves the folder as it was.
before=$(cd "$data" && find . -type f | sort | xargs sha256sum)
echo fail > "$work/version"
newer
status=0
bash "$refresh" "$mkdemo" "$data" > /dev/null 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a failed generator was reported as success"
after=$(cd "$data" && find . -type f | sort | xargs sha256sum)
[ "$before" = "$after" ] || fail "a failed generator changed the folder"
[ -z "$(find "$work/build" -maxdepth 1 -name '.demo-new.*')" ] || fail "the failed set was left beside the folder"

# 5. A folder written before the list existed, and a list naming files
# outside the folder: the set is written over its files, the rest stays.
echo 2 > "$work/version"
rm "$data/.demo-files"
echo "outside" > "$work/build/outside.txt"
bash "$refresh" "$mkdemo" "$data" > /dev/null
expect start.cfg "start 2"
expect log.txt "the log"
expect d3dparams.ini "width=1024"
sum=$(sha256sum < "$work/build/outside.txt" | cut -d' ' -f1)
printf '%s  ../outside.txt\n%s  %s/build/outside.txt\n' "$sum" "$sum" "$work" >> "$data/.demo-files"
echo 1 > "$work/version"
newer
bash "$refresh" "$mkdemo" "$data" > /dev/null
[ -f "$work/build/outside.txt" ] || fail "a file outside the folder was removed"
expect start.cfg "start 1"

# 6. Two refreshes at once with a newer generator: the second waits on the
# lock of the first on the folder (a waiter in the kernel's lock table),
# which makes no file, rather than running
# the generator beside it, then finds the set written; the player's
# d3dparams.ini is not set aside for a file nobody touched.
echo 2 > "$work/version"
newer
: > "$work/runs"
set_aside=$(cd "$data" && find . -name '*.player*' | sort)
touch "$work/hold"
bash "$refresh" "$mkdemo" "$data" > "$work/first.txt" 2>&1 &
first=$!
waited=0
until [ "$(runs)" -ge 1 ]; do
    waited=$((waited + 1))
    [ "$waited" -lt 2000 ] || fail "the first refresh did not start its generator"
    sleep 0.05
done
bash "$refresh" "$mkdemo" "$data" > "$work/second.txt" 2>&1 &
second=$!
waited=0
until grep -Eq -- "-> FLOCK .*:$(stat -c %i "$data") " /proc/locks; do
    [ "$(runs)" -lt 2 ] || fail "the second refresh ran the generator beside the first"
    waited=$((waited + 1))
    [ "$waited" -lt 2000 ] || fail "the second refresh neither waited nor ran"
    sleep 0.05
done
rm "$work/hold"
wait "$first" || fail "the first refresh failed: $(cat "$work/first.txt")"
wait "$second" || fail "the second refresh failed: $(cat "$work/second.txt")"
[ "$(runs)" -eq 1 ] || fail "the generator ran $(runs) times for two refreshes"
[ -z "$(find "$work/build" -maxdepth 1 -name '.*.lock')" ] || fail "a lock file was made beside the folder"
[ "$(cd "$data" && find . -name '*.player*' | sort)" = "$set_aside" ] ||
    fail "a file was set aside: $(cat "$work/first.txt" "$work/second.txt")"
expect start.cfg "start 2"
echo "refresh-demo test: the set is rewritten around the player's files, and a failed generator changes nothing"
