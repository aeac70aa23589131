#!/usr/bin/env bash
# Offers the demo's own saved games on the Load page: copies each save of
# the demo data set (DATA/saves/NAME, written by mkdemo) into the game's save
# folder, Tarrowmere_SaveGames in the documents folder ($XDG_DOCUMENTS_DIR,
# else ~/Documents), where the game lists saves. A save of that name already
# there is the player's and stays as it is.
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
mkdir -p "$root"
for save in "$saves"/*/; do
    name=$(basename "$save")
    [ -e "$root/$name" ] || [ -L "$root/$name" ] && continue
    # Copied beside the others first, then put in place in one step.
    stage=$(mktemp -d "$root/.demo-$name.XXXXXX")
    cp -p "$save"* "$stage/"
    mv -T "$stage" "$root/$name"
done
