#!/usr/bin/env bash
# The demo saves' installer: the demo's saves are put on the Load page; a
# newer demo's save replaces one still as installed (also one installed
# before the installer kept its list) while a save the player made or
# changed under a demo name stays; a full or read-only disk is said, leaves
# no staging folder and still installs what it can.
set -euo pipefail
install="$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-demo-saves.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "install-demo-saves test: $*" >&2
    exit 1
}

data="$work/demo"
export XDG_DOCUMENTS_DIR="$work/documents"
root="$XDG_DOCUMENTS_DIR/Tarrowmere_SaveGames"
# A demo save: its archive names the demo's version, its info.dat the demo's
# fixed time.
demo_save() { # NAME VERSION
    mkdir -p "$data/saves/$1"
    echo "$1 archive $2" > "$data/saves/$1/save.npk"
    echo "$1 2001-05-12" > "$data/saves/$1/info.dat"
}
run() { # runs the installer; its status in $status, its words in $said
    status=0
    said=$(bash "$install" "$data" 2>&1) || status=$?
}
holds() { # NAME TEXT: the save's archive holds the text
    [ -f "$root/$1/save.npk" ] || fail "$1 is not installed"
    [ "$(cat "$root/$1/save.npk")" = "$2" ] || fail "$1 holds '$(cat "$root/$1/save.npk")', not '$2'"
}
no_staging() {
    local left
    left=$(find "$root" -mindepth 1 -maxdepth 1 -name '.demo-*' ! -name .demo-saves.sha256)
    [ -z "$left" ] || fail "left behind: $left"
}

# 1. The first run installs every demo save and lists it; a second run
# changes nothing.
demo_save Veteran_A 1
demo_save Veteran_B 1
run
[ "$status" -eq 0 ] || fail "the first install failed: $said"
holds Veteran_A "Veteran_A archive 1"
holds Veteran_B "Veteran_B archive 1"
(cd "$root" && sha256sum --check --status .demo-saves.sha256) || fail "the list does not match the installed saves"
inode=$(stat -c %i "$root/Veteran_A")
run
[ "$status" -eq 0 ] && [ "$(stat -c %i "$root/Veteran_A")" = "$inode" ] || fail "an up-to-date save was installed again"
no_staging

# 2. A newer demo: a save still as installed is replaced; one the player
# saved over (a new archive, the time it was made) stays, and so does a
# save the player made under a new demo name before it came.
echo "my game" > "$root/Veteran_B/save.npk"
echo "Veteran_B 2031-01-01" > "$root/Veteran_B/info.dat"
mkdir -p "$root/Veteran_C"
echo "my own C" > "$root/Veteran_C/save.npk"
echo "Veteran_C 2030-02-02" > "$root/Veteran_C/info.dat"
demo_save Veteran_A 2
demo_save Veteran_B 2
demo_save Veteran_C 2
run
[ "$status" -eq 0 ] || fail "the second install failed: $said"
holds Veteran_A "Veteran_A archive 2"
holds Veteran_B "my game"
holds Veteran_C "my own C"
# A save the player changed by hand is theirs too.
echo "edited" >> "$root/Veteran_A/save.npk"
demo_save Veteran_A 3
run
holds Veteran_A "Veteran_A archive 2"$'\n'"edited"
no_staging

# 3. Saves installed before the list was kept: the demo's two files with the
# demo's info.dat are replaced; one whose info.dat the game wrote stays.
rm -rf "$root"
mkdir -p "$root/Veteran_A" "$root/Veteran_B"
echo "Veteran_A archive 0" > "$root/Veteran_A/save.npk"
cp "$data/saves/Veteran_A/info.dat" "$root/Veteran_A/info.dat"
echo "my B" > "$root/Veteran_B/save.npk"
echo "Veteran_B 2030-03-03" > "$root/Veteran_B/info.dat"
ln -s "$work/elsewhere" "$root/Veteran_C"
mkdir "$work/elsewhere"
echo "mine" > "$work/elsewhere/plan.txt"
run
[ "$status" -eq 0 ] || fail "the install over old saves failed: $said"
holds Veteran_A "Veteran_A archive 3"
holds Veteran_B "my B"
[ -L "$root/Veteran_C" ] && [ "$(ls "$work/elsewhere")" = "plan.txt" ] || fail "a link under a demo name was touched"
no_staging

# 4. A full disk: the copy is cut short and fails. The saves are said, no
# staging folder stays, the save already there is kept whole, the others
# are installed, and the status tells.
rm -rf "$root"
run
[ "$status" -eq 0 ] || fail "the install failed: $said"
demo_save Veteran_B 4
demo_save Veteran_D 1
mkdir -p "$work/bin"
cat > "$work/bin/cp" << 'END'
#!/usr/bin/env bash
# A disk that fills up while Veteran_B or Veteran_D is copied.
for last; do :; done
case "$*" in
    *Veteran_B* | *Veteran_D*)
        printf 'Vet' > "$last/save.npk"
        echo "cp: error writing '$last/save.npk': No space left on device" >&2
        exit 1 ;;
esac
exec /bin/cp "$@"
END
chmod +x "$work/bin/cp"
PATH="$work/bin:$PATH" run
[ "$status" -eq 1 ] || fail "a failed install ended with status $status"
for name in Veteran_B Veteran_D; do
    [[ $said == *"$name cannot be installed"* ]] || fail "the failed $name is not said: $said"
done
[[ $said == *"No space left on device"* ]] || fail "the disk's reason is not shown: $said"
holds Veteran_B "Veteran_B archive 2"
[ "$(cat "$root/Veteran_B/info.dat")" = "Veteran_B 2001-05-12" ] || fail "the kept save is not whole"
[ ! -e "$root/Veteran_D" ] || fail "a cut save was put in place"
holds Veteran_C "Veteran_C archive 2"
no_staging
# The disk has room again: the saves come.
run
[ "$status" -eq 0 ] || fail "the install after the full disk failed: $said"
holds Veteran_B "Veteran_B archive 4"
holds Veteran_D "Veteran_D archive 1"

# 5. A save folder that cannot be made (a file in its place): said, status 1.
rm -rf "$XDG_DOCUMENTS_DIR"
mkdir -p "$XDG_DOCUMENTS_DIR"
echo "a file" > "$root"
run
[ "$status" -eq 1 ] || fail "no save folder ended with status $status"
[[ $said == *"no save folder"* ]] || fail "no save folder is not said: $said"
[ "$(cat "$root")" = "a file" ] || fail "the file in the way was changed"

# 6. Where the game finds no documents folder it saves in the folder it runs
# in (the data folder for ./run.sh): the saves go there, and why is said.
# A missing documents folder whose parent is there is made, as the game does.
rm -rf "$XDG_DOCUMENTS_DIR"
echo "a file" > "$work/file"
mkdir -p "$work/home"
for case in "XDG_DOCUMENTS_DIR=$work/gone/Documents|there is no folder $work/gone" \
    "XDG_DOCUMENTS_DIR=$work/file|$work/file is not a folder" \
    "XDG_DOCUMENTS_DIR=|HOME is not set" \
    "XDG_DOCUMENTS_DIR=documents HOME=home|HOME (home) is not an absolute path" \
    "XDG_DOCUMENTS_DIR=$work/home/Documents|" "XDG_DOCUMENTS_DIR= HOME=$work/home/|"; do
    settings=${case%%|*} why=${case#*|}
    rm -rf "$data/Tarrowmere_SaveGames" "$work/home/Documents"
    # shellcheck disable=SC2086
    said=$(env -u HOME $settings bash "$install" "$data" 2>&1) || fail "the install with $settings failed: $said"
    if [ -n "$why" ]; then
        [[ $said == *"no documents folder for saved games ("*"$why)"*"go into $data/Tarrowmere_SaveGames" ]] ||
            fail "with $settings, where the saves go and why is not said: $said"
        saved="$data/Tarrowmere_SaveGames"
    else
        [ -z "$said" ] || fail "with $settings the install said: $said"
        saved="$work/home/Documents/Tarrowmere_SaveGames"
    fi
    for name in Veteran_A Veteran_B Veteran_C Veteran_D; do
        cmp -s "$data/saves/$name/save.npk" "$saved/$name/save.npk" || fail "with $settings $name is not in $saved"
    done
done
[ ! -e "$work/gone" ] || fail "the missing parent of the documents folder was made"
[ "$(cat "$work/file")" = "a file" ] || fail "the file named as the documents folder was changed"
echo "install-demo-saves test: ok"
