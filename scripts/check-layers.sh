#!/usr/bin/env bash
# The rooms' include rules: each folder under src/ includes only the rooms below it (see
# docs/ARCHITECTURE.md); a back end includes the contract (platform/core), the shared tools
# (platform/shared) and itself alone.
# Prints every include that breaks them and fails when there is one. Usage: scripts/check-layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."
allowed() {  # the folder a file is in -> the include prefixes it may use
  case $1 in
    src/platform/core) echo "platform/core/" ;;
    src/platform/shared) echo "platform/core/ platform/shared/" ;;
    src/platform/headless|src/platform/x11|src/platform/win32) echo "platform/core/ platform/shared/ ${1#src/}/" ;;
    src/platform/vcl) echo "platform/core/ platform/shared/ platform/vcl/" ;;
    src/bitmap) echo "platform/core/ platform/shared/ platform/vcl/ bitmap/" ;;
    src/filters) echo "platform/core/ platform/shared/ platform/vcl/ bitmap/ filters/" ;;
    src/app) echo "platform/core/ platform/shared/ platform/vcl/ bitmap/ filters/ app/" ;;
    *) echo "?" ;;
  esac
}
bad=0
while IFS= read -r file; do
  dir=$(dirname "$file")
  rules=$(allowed "$dir")
  [ "$rules" = "?" ] && { echo "$file: in no known room"; bad=1; continue; }
  while IFS= read -r inc; do
    ok=0
    for prefix in $rules; do [[ $inc == "$prefix"* ]] && ok=1; done
    # Generated sources of a back end's own build (its icon) sit beside it in the build tree.
    [[ $inc != */* ]] && ok=1
    [ $ok -eq 1 ] || { echo "$file includes \"$inc\", outside $rules"; bad=1; }
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find src -name '*.h' -o -name '*.cpp' | sort)
[ $bad -eq 0 ] && echo "Include rules hold for $(find src -name '*.h' -o -name '*.cpp' | wc -l) files."
exit $bad
