#!/usr/bin/env bash
# A damaged file of the demo set, on the real set written by mkdemo: the next
# refresh finds each archive that no longer opens as what it is (cut short,
# emptied, garbage, or a damaged entry behind a directory that reads), sets
# it aside as NAME.damaged, says where, and writes it anew, whether the set
# is up to date or its generator newer; an archive the player changed that
# opens stays theirs; a set that is whole is left alone.
#   damaged-demo.sh MKDEMO DEMO_DATA
# DEMO_DATA is a set MKDEMO wrote: the refresh's generator here copies it
# (the same bytes MKDEMO writes) and checks with MKDEMO --check.
set -euo pipefail
[ -d "$2" ] || { echo "usage: damaged-demo.sh MKDEMO DEMO_DATA" >&2; exit 2; }
real=$(realpath "$1")
set_written=$(realpath "$2")
refresh="$(cd "$(dirname "$0")/../.." && pwd)/scripts/refresh-demo.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "damaged-demo test: $*" >&2
    exit 1
}
mkdemo="$work/mkdemo"
cat > "$mkdemo" << EOF
#!/usr/bin/env bash
[ "\$1" != --check ] || exec "$real" "\$@"
cp -R "$set_written/." "\$1"
EOF
chmod +x "$mkdemo"
data="$work/demo"
bash "$refresh" "$mkdemo" "$data" > /dev/null || fail "the first refresh failed"
listed() { # PATH: its sum in the list
    sed -n "s/^\([0-9a-f]\{64\}\)  ${1//\//\\/}\$/\1/p" "$data/.demo-files"
}
sum() { sha256sum < "$1" | cut -d' ' -f1; }
cp "$data/saves/Veteran_priest/save.npk" "$work/priest.npk"

# Each row: the file, how it is damaged.
rows=(
    "main.dat|middle" "video.dat|cut" "saves/Veteran_priest/save.npk|emptied" "saves/Veteran_thief/save.npk|garbage"
)
damage() { # PATH HOW
    local file="$data/$1" size
    size=$(stat -c %s "$file")
    case $2 in
        # A block of zeros in the middle: the directory still reads, an entry does not.
        middle) dd if=/dev/zero of="$file" bs=65536 seek=$((size / 2 / 65536)) count=1 conv=notrunc 2> /dev/null ;;
        cut) truncate -s $((size / 2)) "$file" ;;
        emptied) : > "$file" ;;
        garbage) head -c "$size" /dev/urandom > "$file" ;;
    esac
}
for row in "${rows[@]}"; do
    path=${row%%|*}
    damage "$path" "${row#*|}"
    sum "$data/$path" > "$work/${path//\//_}.sum"
done
# The player's own archive in the place of one of the set: it opens.
cp "$work/priest.npk" "$data/saves/Veteran_paladin/save.npk"
mine=$(sum "$data/saves/Veteran_paladin/save.npk")

# 1. The set is up to date: the damaged files are found all the same.
said=$(bash "$refresh" "$mkdemo" "$data" 2>&1) || fail "the refresh over damaged files failed: $said"
check_rows() { # SUFFIX
    local row path damaged
    for row in "${rows[@]}"; do
        path=${row%%|*}
        damaged=$(cat "$work/${path//\//_}.sum")
        [ "$(sum "$data/$path")" = "$(listed "$path")" ] || fail "the ${row#*|} $path was not written anew: $said"
        [ -f "$data/$path.$1" ] && [ "$(sum "$data/$path.$1")" = "$damaged" ] ||
            fail "the ${row#*|} $path was not set aside as $path.$1: $said"
        [[ $said == *"$path is damaged"*"set aside as $data/$path.$1 "* ]] ||
            fail "the ${row#*|} $path set aside is not said with where: $said"
    done
}
check_rows damaged
[ "$(sum "$data/saves/Veteran_paladin/save.npk")" = "$mine" ] || fail "the player's archive that opens was replaced: $said"
[ ! -e "$data/saves/Veteran_paladin/save.npk.damaged" ] || fail "the player's archive that opens was set aside"

# 2. Nothing is damaged now: the next refresh writes nothing.
said=$(bash "$refresh" "$mkdemo" "$data" 2>&1) || fail "the refresh of a whole set failed: $said"
[ -z "$said" ] || fail "a whole, up-to-date set was refreshed: $said"

# 3. Damaged again, with a newer generator: not taken for the player's
# changes; the names set aside before stay, the new ones take the next.
for row in "${rows[@]}"; do
    path=${row%%|*}
    damage "$path" "${row#*|}"
    sum "$data/$path" > "$work/${path//\//_}.sum"
done
touch -d '1 minute' "$mkdemo"
said=$(bash "$refresh" "$mkdemo" "$data" 2>&1) || fail "the refresh with a newer generator failed: $said"
check_rows damaged.2
[ "$(sum "$data/saves/Veteran_paladin/save.npk")" = "$mine" ] || fail "the player's archive that opens was replaced: $said"
echo "damaged-demo test: ${#rows[@]} damaged archives set aside, said and written anew; the player's archive stays"
