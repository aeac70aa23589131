#!/usr/bin/env bash
# Keeps the layering of the sources: a folder includes nothing from the
# folders above it. The libraries stack platform -> foundation -> render ->
# game; inside the game, app/ is the program that ties the rooms together and
# no room reaches up into it, the world reaches neither the rules nor the
# interface nor the network, the rules fill the interface's pages but never
# reach the network, media/ stands on the base libraries alone, and net/
# reaches the rooms below the program. Prints each include that breaks
# the order and fails when there is one.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

game_rooms="app world scene chargfx rules ui dialogue media net"
# folder: the top folders its files may not include from.
rules=(
  "platform: foundation render tools tests $game_rooms"
  "foundation: render tools tests $game_rooms"
  "render: tools tests $game_rooms"
  "world: app rules ui net dialogue tools tests"
  "scene: app rules ui net dialogue tools tests"
  "chargfx: app rules ui net dialogue tools tests"
  "rules: app net tools tests"
  "ui: app tools tests"
  "dialogue: app tools tests"
  "media: app world scene chargfx rules ui dialogue net tools tests"
  "net: app tools tests"
)
# Known breaks being mended elsewhere, as "file: included path".
allowed=(
)

failed=0
for rule in "${rules[@]}"; do
  folder="${rule%%:*}"
  [ -d "$folder" ] || continue
  pattern=""
  for up in ${rule#*:}; do
    pattern="${pattern:+$pattern|}$up"
  done
  while IFS= read -r hit; do
    file="${hit%%:*}"
    included=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<< "$hit")
    skip=0
    for entry in "${allowed[@]}"; do
      [ "$entry" = "$file: $included" ] && skip=1
    done
    if [ "$skip" -eq 0 ]; then
      echo "layering: $hit" >&2
      failed=1
    fi
  done < <(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($pattern)/" "$folder" \
             --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' --include='*.cc' || true)
done

if [ "$failed" -ne 0 ]; then
  echo "layering: a folder includes from a folder above it (see the order in scripts/check-layering.sh)" >&2
  exit 1
fi
echo "layering: every include keeps the order"
