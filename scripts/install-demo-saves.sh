#!/usr/bin/env bash
# Offers the demo's own saved games on the Load page: copies each save of
# the demo data set (DATA/saves/NAME, written by mkdemo) into the game's save
# folder, Tarrowmere_SaveGames in the documents folder ($XDG_DOCUMENTS_DIR,
# else ~/Documents), where the game lists saves.
#
# What it installed is listed beside the saves, in .demo-saves.sha256 (each
# file's SHA-256 sum, as sha256sum writes them). A save of a demo name that
# is still as installed is replaced when the demo's save changes (a newer
# demo's veteran); a save the player made or changed under that name stays
# as it is. A save installed before the list was kept counts as installed
# while it holds the demo's two files and its info.dat is the demo's to the
# byte (the demo's fixed time: a save the game writes carries the time it
# was made).
#
# A save that cannot be installed (a full or read-only disk) is said, leaves
# nothing behind, and the others are still installed; the exit status is 1
# then.
#
#   install-demo-saves.sh DATA
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: install-demo-saves.sh DATA" >&2
    exit 2
fi
saves="$1/saves"
[ -d "$saves" ] || exit 0
# A relative XDG_DOCUMENTS_DIR names no folder: the game does not use it either.
documents=${XDG_DOCUMENTS_DIR:-}
[[ "$documents" == /* ]] || documents=${HOME:?}/Documents
root="$documents/Tarrowmere_SaveGames"
list="$root/.demo-saves.sha256"
say() {
    echo "install-demo-saves: $*" >&2
}
if ! mkdir -p "$root"; then
    say "no save folder $root: the demo's saves are not installed"
    exit 1
fi

# What a failed or interrupted install leaves goes with it.
stage=""
aside=""
trap 'rm -rf -- ${stage:+"$stage"} ${aside:+"$aside"}' EXIT

# The sums of a save folder's files as the list keeps them ("SUM  NAME/FILE",
# sorted); fails when the folder is a link or holds anything but plain files.
sums_of() { # FOLDER NAME
    local folder=$1 name=$2 entry sum
    [ -d "$folder" ] && [ ! -L "$folder" ] || return 1
    for entry in "$folder"/* "$folder"/.[!.]* "$folder"/..?*; do
        [ -e "$entry" ] || [ -L "$entry" ] || continue
        [ -f "$entry" ] && [ ! -L "$entry" ] || return 1
        sum=$(sha256sum < "$entry") || return 1
        printf '%s  %s/%s\n' "${sum%% *}" "$name" "${entry##*/}"
    done | LC_ALL=C sort
}

# The list's lines of a save.
listed() { # NAME
    [ -f "$list" ] || return 0
    local line
    while IFS= read -r line; do
        [[ ${line#*  } == "$1"/* ]] && printf '%s\n' "$line"
    done < "$list" | LC_ALL=C sort
}

# Lists a save's sums in place of its old lines.
record() { # NAME SUMS
    local kept line
    kept=$(mktemp "$root/.demo-saves.XXXXXX") || return 1
    {
        if [ -f "$list" ]; then
            while IFS= read -r line; do
                [[ ${line#*  } == "$1"/* ]] || printf '%s\n' "$line"
            done < "$list"
        fi
        printf '%s\n' "$2"
    } > "$kept" && mv -f -- "$kept" "$list" && return 0
    rm -f -- "$kept"
    return 1
}

# Whether the save in the save folder is the one the installer put there.
as_installed() { # NAME SOURCE CURRENT-SUMS
    local recorded
    recorded=$(listed "$1")
    if [ -n "$recorded" ]; then
        [ "$3" = "$recorded" ]
    else
        [ "$(printf '%s\n' "$3" | sed 's/^[0-9a-f]*  //' | LC_ALL=C sort)" = "$1/info.dat"$'\n'"$1/save.npk" ] &&
            cmp -s "$root/$1/info.dat" "$2/info.dat"
    fi
}

# Copies the save beside the others, then puts it in place in one step (an
# installed one set aside meanwhile, and back when that fails).
put() { # NAME SOURCE
    local destination="$root/$1"
    stage=$(mktemp -d "$root/.demo-$1.XXXXXX") || { stage=""; return 1; }
    cp -pR -- "$2/." "$stage/" || return 1
    if [ -e "$destination" ]; then
        aside=$(mktemp -d "$root/.demo-old-$1.XXXXXX") || { aside=""; return 1; }
        mv -T -- "$destination" "$aside" || return 1
        if ! mv -T -- "$stage" "$destination"; then
            mv -T -- "$aside" "$destination" || say "the installed save $1 is kept in $aside"
            aside=""
            return 1
        fi
    else
        mv -T -- "$stage" "$destination" || return 1
    fi
    stage=""
    rm -rf -- ${aside:+"$aside"}
    aside=""
}

failed=0
for save in "$saves"/*/; do
    [ -d "$save" ] || continue
    name=$(basename "$save")
    source="$saves/$name"
    if ! new=$(sums_of "$source" "$name"); then
        say "the demo's save $name cannot be read: it is not installed"
        failed=1
        continue
    fi
    if [ -e "$root/$name" ] || [ -L "$root/$name" ]; then
        # The player's own save of that name stays.
        current=$(sums_of "$root/$name" "$name") && as_installed "$name" "$source" "$current" || continue
        if [ "$current" = "$new" ]; then
            [ "$(listed "$name")" = "$new" ] || record "$name" "$new" || true
            continue
        fi
    fi
    if ! put "$name" "$source"; then
        rm -rf -- ${stage:+"$stage"} ${aside:+"$aside"}
        stage="" aside=""
        say "the demo's save $name cannot be installed in $root (see above why): it is not on the Load page"
        failed=1
        continue
    fi
    record "$name" "$new" || say "the list of the demo's saves cannot be written: $list"
done
exit "$failed"
