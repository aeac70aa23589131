#!/usr/bin/env bash
# Writes the demo data set into a folder when it is missing, older than its
# generator or damaged, keeping what the player made there.
#
#   refresh-demo.sh MKDEMO FOLDER
#
# mkdemo writes the set into a fresh folder beside FOLDER, and its files then
# replace those of the set written before. FOLDER/.demo-files lists the files
# of the set with their SHA-256 sums (sha256sum's format); it is written last
# and its time is the set's. On a refresh:
#   - a file that is not the previous set's stays: the log, F7's screenshots,
#     the last frame of a headless run, whatever else the player put there;
#   - a file of the previous set that the new one no longer has is removed,
#     unless the player changed it;
#   - a file of the set that the player changed (d3dparams.ini, which the
#     video options rewrite when there is no documents copy) stays as it is
#     when the new set writes it unchanged; when the new set changes it, or a
#     file of the player's has the name of a new file of the set, the new file
#     is written and the player's is kept beside it as NAME.player (then
#     NAME.player.2, ...). A link, a folder or a file with another name in
#     the place of a file of the set (or of one of its folders) is the
#     player's too;
#   - a file of the set that no longer opens as what the game reads it as
#     (mkdemo --check: an archive whose every entry the game's own reader
#     cannot read to its end) is damaged, whoever changed it: it is set aside
#     as NAME.damaged (then NAME.damaged.2, ...), said with where, and
#     written anew. That is looked at on every run, so the next ./run.sh
#     replaces a damaged file even when the set is up to date.
# A folder written before the list existed is taken to hold the set's files
# under the set's names. When mkdemo fails the folder is left as it was.
# Nothing is written through a link or into a file in place
# (scripts/player-files.sh); what cannot be written is said, and the status
# is then 1 (the list is not written, so the next run tries again).
# One refresh of a folder runs at a time (a lock on the folder itself): a
# second one, as two ./run.sh started together make, waits for the first and
# then finds the set written.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: refresh-demo.sh MKDEMO FOLDER" >&2
    exit 2
fi
mkdemo=$1
data=$2
list="$data/.demo-files"
files_who=refresh-demo
# shellcheck source=scripts/player-files.sh
. "$(dirname "$0")/player-files.sh"

# A path of a list: relative, inside the folder.
inside() {
    case "/$1/" in
        //* | */../* | */./*) return 1 ;;
    esac
    [ -n "$1" ]
}

# Reads sha256sum lines into the associative array named $2. Names that
# sha256sum had to escape (a backslash or a line break in them) are left out:
# such a file is neither removed nor set aside.
read_sums() {
    local -n sums=$2
    local line
    while IFS= read -r line; do
        [[ $line =~ ^([0-9a-f]{64})\ \ (.+)$ ]] || continue
        inside "${BASH_REMATCH[2]}" || continue
        sums["${BASH_REMATCH[2]}"]=${BASH_REMATCH[1]}
    done < "$1"
}

# Which of the paths given are damaged files of the set, as mkdemo --check
# finds them among those in place as plain files of one name: into damaged.
# Why each one is damaged is said when SAY is "say".
declare -A damaged=()
find_damaged() { # SAY PATH...
    local path checked=() found say=$1
    shift
    damaged=()
    for path; do
        own_path "$data" "$path" && checked+=("$path")
    done
    [ ${#checked[@]} -gt 0 ] || return 0
    if ! found=$(if [ "$say" = say ]; then
        "$mkdemo" --check "$data" "${checked[@]}" 9>&-
    else
        "$mkdemo" --check "$data" "${checked[@]}" 2> /dev/null 9>&-
    fi | tr '\0' '\n'); then
        files_said "$mkdemo --check failed: the files of $data cannot be checked"
        exit 1
    fi
    while IFS= read -r path; do
        [ -z "$path" ] || damaged[$path]=1
    done <<< "$found"
}

up_to_date() {
    [ -f "$data/start.cfg" ] && own_file "$list" && ! [ "$mkdemo" -nt "$list" ] || return 1
    local -A listed=()
    read_sums "$list" listed
    find_damaged quiet "${!listed[@]}"
    [ ${#damaged[@]} -eq 0 ]
}
up_to_date && exit 0

if ! mkdir -p -- "$data"; then
    files_said "the folder $data cannot be made"
    exit 1
fi
lock_folder "$data" || exit 1
up_to_date && exit 0
stage=$(mktemp -d "$(dirname "$data")/.demo-new.XXXXXX")
trap 'rm -rf "$stage"' EXIT

echo "refresh-demo: writing the demo data into $data"
if ! "$mkdemo" "$stage/set" 9>&-; then
    echo "refresh-demo: mkdemo failed; $data is left as it was" >&2
    exit 1
fi
(cd "$stage/set" && find . -type f -printf '%P\0' | sort -z | xargs -0 -r sha256sum --) > "$stage/files"

declare -A old=() new=() current=()
had_list=false
if own_file "$list"; then
    had_list=true
    read_sums "$list" old
fi
read_sums "$stage/files" new

# The sums of the files now in the folder under the names of either set.
present=()
for path in "${!old[@]}" "${!new[@]}"; do
    own_path "$data" "$path" && present+=("$path")
done
if [ ${#present[@]} -gt 0 ]; then
    printf '%s\0' "${present[@]}" | sort -zu | (cd "$data" && xargs -0 sha256sum --) > "$stage/present"
    read_sums "$stage/present" current
fi

# The files of the set in place that differ from the new set's and no
# longer open as what they are.
differing=()
for path in "${!new[@]}"; do
    [ -n "${current[$path]-}" ] && [ "${current[$path]}" != "${new[$path]}" ] && differing+=("$path")
done
find_damaged say "${differing[@]}"

failed=0
for path in "${!new[@]}"; do
    target="$data/$path"
    if ! make_folders "$data" "$path"; then
        failed=1
        continue
    fi
    if [ -n "${damaged[$path]-}" ]; then
        if ! set_aside "$target" damaged; then
            failed=1
            continue
        fi
        echo "refresh-demo: $path is damaged (it no longer opens as what it is): it is set aside as $set_aside_as and written anew"
    elif taken "$target"; then
        # A file of the set the player changed, or anything else of theirs
        # in its place (put_in_place sets that aside).
        if own_file "$target" && $had_list && [ "${current[$path]-}" != "${old[$path]-}" ] &&
            [ "${current[$path]-}" != "${new[$path]}" ]; then
            [ -n "${old[$path]-}" ] && [ "${new[$path]}" = "${old[$path]}" ] && continue
            if ! set_aside "$target" player; then
                failed=1
                continue
            fi
            echo "refresh-demo: the demo has a new $path; yours is kept as $set_aside_as"
        fi
    fi
    put_in_place "$stage/set/$path" "$target" || failed=1
done

for path in "${!old[@]}"; do
    [ -n "${new[$path]-}" ] && continue
    [ "${current[$path]-}" = "${old[$path]}" ] || continue
    rm -f -- "$data/$path"
    dir=$(dirname "$path")
    while [ "$dir" != . ] && [ ! -L "$data/$dir" ] && rmdir -- "$data/$dir" 2> /dev/null; do
        dir=$(dirname "$dir")
    done
done

# The list last: after a failure it is not written, and the next run
# refreshes the set again.
if [ "$failed" -ne 0 ]; then
    files_said "not every file of the demo could be written into $data (see above)"
    exit 1
fi
put_in_place "$stage/files" "$list" || exit 1
