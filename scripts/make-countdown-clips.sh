#!/usr/bin/env bash
# Speaks the record countdown's clips with espeak-ng (Debian package espeak-ng,
# needed only to remake them) and writes them into resources/sounds/ named by
# their resource id: 349 "three", 348 "two", 347 "one", 352 "zero" (the start),
# 353 "cancelled". espeak-ng writes 22,050 Hz mono 16-bit PCM, the format the
# countdown expects. The committed clips are this script's output.
set -euo pipefail
out="$(dirname "$0")/../resources/sounds"
mkdir -p "$out"
speak() { espeak-ng -v en -s 170 -w "$out/$1.wav" "$2"; }
speak 349 "three"
speak 348 "two"
speak 347 "one"
speak 352 "zero"
speak 353 "cancelled"
