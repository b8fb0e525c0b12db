#!/usr/bin/env bash
# Checks the layer rule: a folder includes headers of its own layer or lower
# ones only. Prints every offending include and fails when there is one.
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
  [modules]="platform core mocapcore camera reconstruction skeleton solver streaming app render"
  [calibration]="platform core mocapcore camera reconstruction skeleton solver streaming app render modules"
  [ui]="platform core mocapcore camera reconstruction skeleton solver streaming app export render modules calibration"
)
all="${!allowed[*]}"

status=0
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
