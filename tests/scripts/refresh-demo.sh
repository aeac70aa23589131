#!/usr/bin/env bash
# The demo folder's refresh: the set is rewritten when its generator is newer,
# the player's files stay, files the set dropped go, a changed d3dparams.ini is
# kept, and a failed generator leaves the folder as it was.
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
version=$(cat "$here/version")
echo run >> "$here/runs"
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
echo "refresh-demo test: the set is rewritten around the player's files, and a failed generator changes nothing"
