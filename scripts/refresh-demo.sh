#!/usr/bin/env bash
# Writes the demo data set into a folder when it is missing or older than its
# generator, keeping what the player made there.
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
#     NAME.player.2, ...).
# A folder written before the list existed is taken to hold the set's files
# under the set's names. When mkdemo fails the folder is left as it was.
# One refresh of a folder runs at a time (the lock .NAME.lock beside it): a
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

up_to_date() {
    [ -f "$data/start.cfg" ] && [ -f "$list" ] && ! [ "$mkdemo" -nt "$list" ]
}
up_to_date && exit 0

parent=$(dirname "$data")
mkdir -p "$parent"
name=$(basename "$data")
exec 9> "$parent/.$name.lock"
flock 9
up_to_date && exit 0
stage=$(mktemp -d "$parent/.demo-new.XXXXXX")
trap 'rm -rf "$stage"' EXIT

echo "refresh-demo: writing the demo data into $data"
if ! "$mkdemo" "$stage/set" 9>&-; then
    echo "refresh-demo: mkdemo failed; $data is left as it was" >&2
    exit 1
fi
(cd "$stage/set" && find . -type f -printf '%P\0' | sort -z | xargs -0 -r sha256sum --) > "$stage/files"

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

declare -A old=() new=() current=()
had_list=false
if [ -f "$list" ]; then
    had_list=true
    read_sums "$list" old
fi
read_sums "$stage/files" new

mkdir -p "$data"
# The sums of the files now in the folder under the names of either set.
present=()
for path in "${!old[@]}" "${!new[@]}"; do
    [ -f "$data/$path" ] && [ ! -L "$data/$path" ] && present+=("$path")
done
if [ ${#present[@]} -gt 0 ]; then
    printf '%s\0' "${present[@]}" | sort -zu | (cd "$data" && xargs -0 sha256sum --) > "$stage/present"
    read_sums "$stage/present" current
fi

# A free name beside a file for the player's copy of it.
spare_name() {
    local name="$1.player" n=2
    while [ -e "$name" ] || [ -L "$name" ]; do
        name="$1.player.$n"
        n=$((n + 1))
    done
    printf '%s\n' "$name"
}

for path in "${!new[@]}"; do
    target="$data/$path"
    if [ -e "$target" ] || [ -L "$target" ]; then
        mine=false
        if $had_list && [ "${current[$path]-}" != "${old[$path]-}" ]; then
            mine=true
        fi
        if $mine && [ "${current[$path]-}" != "${new[$path]}" ]; then
            if [ -n "${old[$path]-}" ] && [ "${new[$path]}" = "${old[$path]}" ]; then
                continue
            fi
            spare=$(spare_name "$target")
            mv -T "$target" "$spare"
            echo "refresh-demo: the demo has a new $path; yours is kept as $spare"
        fi
    fi
    mkdir -p "$(dirname "$target")"
    mv -fT "$stage/set/$path" "$target"
done

for path in "${!old[@]}"; do
    [ -n "${new[$path]-}" ] && continue
    [ "${current[$path]-}" = "${old[$path]}" ] || continue
    rm -f "$data/$path"
    dir=$(dirname "$path")
    while [ "$dir" != . ] && rmdir "$data/$dir" 2> /dev/null; do
        dir=$(dirname "$dir")
    done
done

mv -f "$stage/files" "$list"
