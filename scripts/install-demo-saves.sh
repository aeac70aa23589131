#!/usr/bin/env bash
# Offers the demo's own saved games on the Load page: copies each save of
# the demo data set (DATA/saves/NAME, written by mkdemo) into the game's save
# folder, where the game lists saves. The folder is found as the game finds
# it: Tarrowmere_SaveGames in the documents folder ($XDG_DOCUMENTS_DIR when
# it is an absolute path, else ~/Documents; made when missing and its parent
# is there). Without a documents folder (HOME not set, or a documents folder
# that is not a folder or cannot be made) the game keeps its saves in
# Tarrowmere_SaveGames in the folder it runs in, DATA for ./run.sh: that is
# said, and the saves are installed there.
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
# then, as when the list cannot be written.
#
# Nothing is written through a link or into a file in place
# (scripts/player-files.sh): a save is put in place by renaming its folder,
# the list by renaming a new file over it. A list that is a link, a folder
# or a file with another name is not the installer's: it is not read, and
# it is kept as .demo-saves.sha256.player when the list is written.
#
# It runs before every start of ./run.sh, so when there is nothing to do it
# only reads the list and hashes the files in one sha256sum.
#
#   install-demo-saves.sh DATA
set -euo pipefail
export LC_ALL=C # names in byte order, whatever the player's locale
shopt -s nullglob dotglob

if [ $# -ne 1 ]; then
    echo "usage: install-demo-saves.sh DATA" >&2
    exit 2
fi
data=$1
saves="$data/saves"
files_who=install-demo-saves
# shellcheck source=scripts/player-files.sh
. "$(dirname "$0")/player-files.sh"
[ -d "$saves" ] || exit 0
say() {
    echo "install-demo-saves: $*" >&2
}

# The documents folder. A relative XDG_DOCUMENTS_DIR or HOME names no folder
# (the game runs in its data folder, the installer in the checkout): the
# game does not use it either.
documents="" why=""
if [[ ${XDG_DOCUMENTS_DIR:-} == /* ]]; then
    documents=$XDG_DOCUMENTS_DIR
elif [[ ${HOME:-} == /* ]]; then
    documents=${HOME%/}/Documents
elif [ -n "${HOME:-}" ]; then
    why="HOME ($HOME) is not an absolute path"
else
    why="HOME is not set"
fi
while [[ $documents == ?*/ ]]; do
    documents=${documents%/}
done
if [ -n "$documents" ] && [ ! -d "$documents" ]; then
    parent=${documents%/*}
    if [ -e "$documents" ] || [ -L "$documents" ]; then
        why="$documents is not a folder"
    elif [ -n "$parent" ] && [ ! -d "$parent" ]; then
        why="$documents cannot be made: there is no folder $parent"
    elif ! made=$(mkdir -- "$documents" 2>&1); then
        why="$documents cannot be made: ${made##*: }"
    fi
fi
if [ -n "$why" ]; then
    root="$data/Tarrowmere_SaveGames"
    say "there is no documents folder for saved games ($why); the game saves in" \
        "Tarrowmere_SaveGames in the folder it runs in, so the demo's saves go into $root"
else
    root="$documents/Tarrowmere_SaveGames"
fi
list="$root/.demo-saves.sha256"
if [ ! -d "$root" ] && ! mkdir -- "$root"; then
    say "no save folder $root: the demo's saves are not installed"
    exit 1
fi

# What a failed or interrupted install leaves goes with it.
stage=""
aside=""
trap '[ -z "$stage$aside" ] || rm -rf -- ${stage:+"$stage"} ${aside:+"$aside"}' EXIT

# The files of a save folder, as "/FILE/FILE..." into joined; fails when the
# folder is a link or holds anything but plain files.
files_of() { # FOLDER
    joined=""
    [ -d "$1" ] && [ ! -L "$1" ] || return 1
    local entry
    for entry in "$1"/*; do
        [ -f "$entry" ] && [ ! -L "$entry" ] || return 1
        joined+="/${entry##*/}"
    done
}

# The list: its lines in order, the sum of each NAME/FILE it names and how
# many files of each save it names.
declare -A listed=() listed_count=()
lines=()
if own_file "$list"; then
    while IFS= read -r line || [ -n "$line" ]; do
        lines+=("$line")
        path=${line#*  }
        [ "$path" != "$line" ] && [[ $path == ?*/* ]] || continue
        if [ -z "${listed[$path]+set}" ]; then
            listed_count[${path%%/*}]=$((${listed_count[${path%%/*}]:-0} + 1))
        fi
        listed[$path]=${line%%  *}
    done < "$list"
fi

# Every file of the demo's saves and of the installed ones, hashed at once.
declare -A demo_files=() installed_files=() sum=()
names=() hashed=()
add_files() { # FOLDER FILES
    local rest=$2 file
    while [ -n "$rest" ]; do
        rest=${rest#/}
        file=${rest%%/*}
        rest=${rest#"$file"}
        hashed+=("$1/$file")
    done
}
for save in "$saves"/*/; do
    save=${save%/}
    name=${save##*/}
    names+=("$name")
    if files_of "$save"; then
        demo_files[$name]=$joined
        add_files "$save" "$joined"
    fi
    if files_of "$root/$name"; then
        installed_files[$name]=$joined
        add_files "$root/$name" "$joined"
    fi
done
if [ ${#hashed[@]} -gt 0 ]; then
    while IFS= read -r -d '' line; do
        sum[${line#*  }]=${line%%  *}
    done < <(sha256sum -z -- "${hashed[@]}")
fi

# The sums of a save folder's files (FILES as files_of gives them): as
# "SUM  NAME/FILE" lines into sums and as NAME/FILE -> SUM into the array
# named by TABLE; fails when a file has none (it could not be read).
sums_of() { # FOLDER FILES NAME TABLE
    local -n table=$4
    local rest=$2 file
    sums=""
    table=()
    while [ -n "$rest" ]; do
        rest=${rest#/}
        file=${rest%%/*}
        rest=${rest#"$file"}
        [ -n "${sum[$1/$file]+set}" ] || return 1
        sums+="${sum[$1/$file]}  $3/$file"$'\n'
        table[$3/$file]=${sum[$1/$file]}
    done
}

# Whether two tables of sums are the same.
same_sums() { # TABLE TABLE
    local -n a=$1 b=$2
    local path
    [ ${#a[@]} -eq ${#b[@]} ] || return 1
    for path in "${!a[@]}"; do
        [ "${b[$path]-}" = "${a[$path]}" ] || return 1
    done
}

# Whether the list names exactly these sums for the save.
listed_as() { # NAME TABLE
    local -n c=$2
    local path
    [ "${listed_count[$1]:-0}" -eq ${#c[@]} ] || return 1
    for path in "${!c[@]}"; do
        [ "${listed[$path]-}" = "${c[$path]}" ] || return 1
    done
}

# Copies the save beside the others, then puts it in place in one step (an
# installed one set aside meanwhile, and back when that fails).
put() { # NAME SOURCE
    local destination="$root/$1"
    stage=$(mktemp -d "$root/.demo-$1.XXXXXX") || { stage=""; return 1; }
    cp -pR -- "$2/." "$stage/" || return 1
    if [ -e "$destination" ] || [ -L "$destination" ]; then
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
declare -A recorded=() demo=() current=()
for name in "${names[@]}"; do
    source="$saves/$name"
    if [ -z "${demo_files[$name]+set}" ] || ! sums_of "$source" "${demo_files[$name]}" "$name" demo; then
        say "the demo's save $name ($source) holds more than plain files, or cannot be read: it is not installed"
        failed=1
        continue
    fi
    new=$sums
    if [ -e "$root/$name" ] || [ -L "$root/$name" ]; then
        # The player's own save of that name stays.
        [ -n "${installed_files[$name]+set}" ] &&
            sums_of "$root/$name" "${installed_files[$name]}" "$name" current || continue
        if [ "${listed_count[$name]:-0}" -gt 0 ]; then
            listed_as "$name" current || continue
        else
            # Installed before the list was kept: the demo's two files, the demo's info.dat.
            [ "${installed_files[$name]}" = /info.dat/save.npk ] &&
                [ "${current[$name/info.dat]}" = "${demo[$name/info.dat]-}" ] || continue
        fi
        if same_sums current demo; then
            listed_as "$name" demo || recorded[$name]=$new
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
    recorded[$name]=$new
done

# The list, when it changed: its other lines as they were, then the saves
# recorded now.
if [ ${#recorded[@]} -gt 0 ]; then
    written=false
    if kept=$(mktemp "$root/.demo-saves.XXXXXX"); then
        if {
            for line in "${lines[@]}"; do
                path=${line#*  }
                if [ "$path" != "$line" ] && [[ $path == ?*/* ]] && [ -n "${recorded[${path%%/*}]+set}" ]; then
                    continue
                fi
                printf '%s\n' "$line"
            done
            for name in "${!recorded[@]}"; do
                printf '%s' "${recorded[$name]}"
            done
        } > "$kept"; then
            put_in_place "$kept" "$list" && written=true
        else
            rm -f -- "$kept"
        fi
    fi
    if ! $written; then
        say "the list of the demo's saves cannot be written: $list"
        failed=1
    fi
fi
exit "$failed"
