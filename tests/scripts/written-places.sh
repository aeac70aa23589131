#!/usr/bin/env bash
# The scripts ./run.sh runs on the data folder write beside the player's
# files by the game's rule: nothing written through a link, no file emptied
# or written over that the script did not make, a failure said.
#
# The scripts are those run.sh runs with the data folder ("$data"), called
# as run.sh calls them. Their places are taken from a run of them all on a
# stand-in demo: every file and folder that the run made or changed in the
# data folder, the save root and the folders around them. Then each place
# in turn holds, before a first run and before a later one (a newer
# generator): a link to a file of the player's, a link to a folder of the
# player's, a second name of a file of the player's, or a folder of the
# player's (where a folder was, the link to a folder and the second name). Each run must leave the player's file as it was, and what stood in
# the place either where it was or kept in the sandbox under another name
# that the run said; a run that fails says so, naming the place.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "written-places test: $*" >&2
    exit 1
}

# The scripts run.sh runs on the data folder, with their arguments as run.sh
# writes them.
calls=()
while IFS= read -r line; do
    calls+=("$line")
done < <(sed -n 's/^[[:space:]]*\.\/\(scripts\/[A-Za-z0-9_-]*\.sh\)\(.*"\$data".*\)$/\1\2/p' "$root/run.sh" |
    sed 's/[[:space:]]*\(||\|&&\).*$//')
[ ${#calls[@]} -ge 2 ] || fail "run.sh runs only ${#calls[@]} scripts on the data folder: ${calls[*]}"

# A stand-in generator: a small set with a folder, an archive, a setting
# and a demo save. Its --check takes a top-level *.dat or a save.npk for an
# archive that opens when it begins with "archive".
stand_in() { # FOLDER
    mkdir -p "$1/bin"
    cat > "$1/bin/mkdemo" << 'EOF'
#!/usr/bin/env bash
set -e
if [ "$1" = --check ]; then
    folder=$2
    shift 2
    for path; do
        case $path in
            */*.dat | saves/*/info.dat) continue ;;
            *.dat | saves/*/save.npk) ;;
            *) continue ;;
        esac
        [ "$(head -c 7 "$folder/$path")" = archive ] || printf '%s\0' "$path"
    done
    exit 0
fi
mkdir -p "$1/Local" "$1/saves/Veteran_A"
echo "start" > "$1/start.cfg"
echo "archive main" > "$1/main.dat"
echo "width=1024" > "$1/d3dparams.ini"
echo "font" > "$1/Local/font.ttf"
echo "archive save A" > "$1/saves/Veteran_A/save.npk"
echo "Veteran_A 2001-05-12" > "$1/saves/Veteran_A/info.dat"
EOF
    chmod +x "$1/bin/mkdemo"
}

# A sandbox: the build folder with its demo folder, the documents folder of
# the save root, and the player's own files outside both.
sandbox() { # FOLDER
    rm -rf "$1"
    mkdir -p "$1/build" "$1/documents" "$1/player"
    stand_in "$1/build"
    head -c 20000 /dev/urandom > "$1/player/mine.bin"
    mkdir "$1/player/folder"
    echo "mine" > "$1/player/folder/plan.txt"
}

# Runs each script as run.sh does in the sandbox; its status in $status,
# what it said in $said.
run_scripts() { # FOLDER
    local box=$1 build="$1/build" data="$1/build/demo" call script
    status=0
    said=""
    for call in "${calls[@]}"; do
        script=${call%% *}
        eval "set -- ${call#"$script"}"
        said+=$(cd "$root" && XDG_DOCUMENTS_DIR="$box/documents" bash "$script" "$@" 2>&1) || status=$?
        said+=$'\n'
    done
}

# What is in the sandbox but the player's files and the generator: path,
# kind, inode, size and time of each.
snapshot() { # FOLDER
    (cd "$1" && find build documents -path build/bin -prune -o -printf '%p %y %i %s %T@\n' | sort)
}

# 1. The places: what a first run made or changed, and what a later run
# with a newer generator did.
sandbox "$work/record"
before=$(snapshot "$work/record")
run_scripts "$work/record"
[ "$status" -eq 0 ] || fail "the first run failed: $said"
after=$(snapshot "$work/record")
touch -d '1 minute' "$work/record/build/bin/mkdemo"
run_scripts "$work/record"
[ "$status" -eq 0 ] || fail "the later run failed: $said"
again=$(snapshot "$work/record")
# The folders the scripts are pointed at (the data folder and the save root)
# are the player's to place; the places are what is made in them.
places=$(comm -13 <(echo "$before") <(printf '%s\n%s\n' "$after" "$again" | sort -u) | cut -d' ' -f1,2 | sort -u |
    grep -v -e '^build d$' -e '^build/demo d$' -e '^documents d$' -e '^documents/Tarrowmere_SaveGames d$' || true)
for expected in "build/demo/main.dat f" "build/demo/.demo-files f" "documents/Tarrowmere_SaveGames/.demo-saves.sha256 f" \
    "documents/Tarrowmere_SaveGames/Veteran_A d"; do
    grep -qxF "$expected" <<< "$places" || fail "the run did not write $expected: $places"
done

# 2. Each place in turn, before a first run and before a later one: each
# row in a copy of a fresh sandbox or of one after a first run, the places
# side by side.
sandbox "$work/fresh"
sandbox "$work/played"
run_scripts "$work/played"
[ "$status" -eq 0 ] || fail "the first run failed: $said"
touch -d '1 minute' "$work/played/build/bin/mkdemo"

try_place() { # PLACE KIND NUMBER
    local place=$1 kind=$2 row rows phase box at sum case kept
    rows="link folder-link second-name folder"
    [ "$kind" = d ] && rows="folder-link second-name"
    for row in $rows; do
        for phase in first later; do
            box="$work/box-$3"
            rm -rf "$box"
            if [ "$phase" = first ]; then
                cp -a "$work/fresh" "$box"
            else
                cp -a "$work/played" "$box"
            fi
            at="$box/$place"
            rm -rf "$at"
            mkdir -p "$(dirname "$at")"
            case $row in
                link) ln -s "$box/player/mine.bin" "$at" ;;
                folder-link) ln -s "$box/player/folder" "$at" ;;
                second-name) ln "$box/player/mine.bin" "$at" ;;
                folder) mkdir "$at" && echo "mine" > "$at/plan.txt" ;;
            esac
            sum=$(sha256sum < "$box/player/mine.bin")
            run_scripts "$box"
            case=" ($row in $place before a $phase run)"
            [ "$(sha256sum < "$box/player/mine.bin")" = "$sum" ] || fail "the player's file was changed$case: $said"
            [ "$(cat "$box/player/folder/plan.txt")" = mine ] && [ "$(ls "$box/player/folder")" = plan.txt ] ||
                fail "the player's folder was changed$case: $said"
            [ "$(ls "$box/player")" = "$(printf 'folder\nmine.bin')" ] || fail "a file was written beside the player's$case"
            if [ "$status" -ne 0 ]; then
                [[ $said == *"$at"* || $said == *"$(dirname "$at")"* ]] ||
                    fail "the run failed without naming $place or its folder$case: $said"
                continue
            fi
            # What stood in the place is there still, or kept under a name the run said.
            case $row in
                link | folder-link) kept=$(find "$box/build" "$box/documents" -lname "$box/player/*") ;;
                second-name) kept=$(find "$box/build" "$box/documents" -samefile "$box/player/mine.bin") ;;
                folder) kept=$(find "$box/build" "$box/documents" -path '*/plan.txt' -printf '%h\n') ;;
            esac
            [ "$(wc -l <<< "$kept")" -eq 1 ] && [ -n "$kept" ] || fail "what stood in the place is gone$case: $said"
            if [ "$kept" != "$at" ]; then
                [[ $said == *"$at"*"$kept"* ]] || fail "$place was kept as $kept without a word$case: $said"
            fi
        done
    done
    rm -rf "$box"
}

jobs_running=()
number=0
while read -r place kind; do
    number=$((number + 1))
    try_place "$place" "$kind" "$number" &
    jobs_running+=($!)
    if [ ${#jobs_running[@]} -ge 4 ]; then
        wait "${jobs_running[0]}" || fail "a place failed (see above)"
        jobs_running=("${jobs_running[@]:1}")
    fi
done <<< "$places"
for job in "${jobs_running[@]}"; do
    wait "$job" || fail "a place failed (see above)"
done
echo "written-places test: ${#calls[@]} scripts, $number places: the player's files stay as they were," \
    "and what stood in a place is kept and said"
