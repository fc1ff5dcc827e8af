#!/usr/bin/env bash
# Static checks of the product's own sources, the dialog's too, with the checked-in .clang-tidy.
# Any finding fails.
# Usage: tools/ci/run-clang-tidy.sh BUILD_DIR   (a configured build with compile_commands.json)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
db="$build/compile_commands.json"
[ -f "$db" ] || { echo "no $db: configure the build first" >&2; exit 2; }

# Translation units of the checked folders, as the build compiles them.
mapfile -t sources < <(grep -o '"file": *"[^"]*"' "$db" | sed 's/.*"\([^"]*\)"$/\1/' |
    grep -E "^$root/(port|modem|platform|app|tools)/" | sort -u)
[ ${#sources[@]} -gt 0 ] || { echo "no sources to check in $db" >&2; exit 2; }
echo "clang-tidy: ${#sources[@]} files"

# clang-tidy counts the warnings it hid in system headers on stderr; only findings matter.
set +e
printf '%s\0' "${sources[@]}" |
    xargs -0 -n 1 -P "$(nproc)" clang-tidy -p "$build" --quiet --warnings-as-errors='*' \
        --header-filter="^$root/(port|modem|platform|app|res|tools)/" 2>&1 |
    grep -v -E '^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$'
status=${PIPESTATUS[1]}
set -e
if [ "$status" -ne 0 ]; then
    echo "clang-tidy: findings above" >&2
    exit 1
fi
echo "clang-tidy: no findings"
