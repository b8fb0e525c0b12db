#!/usr/bin/env bash
# Checks the layer rule: a folder includes headers of its own layer or lower
# ones only. Prints every offending include and fails when there is one.
# A folder's sub-folders belong to its layer (app/core, app/cameras, ... are
# all "app"); the application core's sources live only in its rooms.
set -uo pipefail
cd "$(dirname "$0")/.."

# folder -> the folders it may include from (besides itself)
declare -A allowed=(
  [platform]=""
  [core]="platform"
  [mocapcore]="platform core"
  [camera]="platform core"
  [reconstruction]="platform core mocapcore camera"
  [skeleton]="platform core mocapcore"
  [solver]="platform core skeleton"
  [streaming]="platform core"
  [app]="platform core mocapcore camera reconstruction skeleton solver streaming"
  [export]="platform core mocapcore camera reconstruction skeleton solver streaming app"
  [render]="platform core mocapcore camera reconstruction skeleton solver streaming app"
  [calibration]="platform core mocapcore camera reconstruction skeleton solver streaming app render"
  [modules]="platform core mocapcore camera reconstruction skeleton solver streaming app render calibration"
  [ui]="platform core mocapcore camera reconstruction skeleton solver streaming app export render modules calibration"
)
all="${!allowed[*]}"

status=0

# The application core's rooms; a file directly in app/ or in an unknown room
# is reported.
app_rooms="core cameras takes assets outputs gl"
while IFS= read -r file; do
  room=$(cut -d/ -f2 <<<"$file")
  if [[ "$file" != app/*/* || " $app_rooms " != *" $room "* ]]; then
    echo "outside the application core's rooms: $file"
    status=1
  fi
done < <(find app -name '*.h' -o -name '*.cpp' 2>/dev/null | sort)
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
    [ "$target" = "$folder" ] && continue
    [[ " $all " == *" $target "* ]] || continue
    if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
      echo "layer violation: $line"
      status=1
    fi
  done < <(grep -rnE '^\s*#\s*include "[^/"]+/' "$folder" --include='*.h' --include='*.cpp' || true)
done
exit $status
