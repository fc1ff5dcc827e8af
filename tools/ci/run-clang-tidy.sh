#!/usr/bin/env bash
# Static checks of the product's own sources, the dialog's too, with the checked-in .clang-tidy.
# Any finding fails.
# Usage: tools/ci/run-clang-tidy.sh BUILD_DIR...   (configured builds with compile_commands.json)
# A MinGW-w64 cross build is checked as Windows code: clang is told the target and given the
# cross compiler's own header folders, so the Win32-only files are checked too.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -gt 0 ] || { echo "usage: $0 BUILD_DIR..." >&2; exit 2; }

# The -isystem folders a GCC driver searches, as clang arguments: its C++ library and its C
# library, not GCC's own intrinsics, which clang has its own of.
header_args_of() {
    "$1" -E -x c++ - -v </dev/null 2>&1 |
        sed -n '/#include <...> search starts here:/,/End of search list./p' |
        grep -v -E '/lib/gcc/[^ ]*/include(-fixed)?$' |
        sed -n 's/^ \(\/.*\)$/--extra-arg=-isystem\1/p'
}

check_build() {
    local build db compiler
    build=$(cd "$1" && pwd)
    db="$build/compile_commands.json"
    [ -f "$db" ] || { echo "no $db: configure the build first" >&2; return 2; }

    # Translation units of the checked folders, as the build compiles them.
    local sources
    mapfile -t sources < <(grep -o '"file": *"[^"]*"' "$db" | sed 's/.*"\([^"]*\)"$/\1/' |
        grep -E "^$root/(port|modem|platform|app|programs)/" | sort -u)
    [ ${#sources[@]} -gt 0 ] || { echo "no sources to check in $db" >&2; return 2; }

    local target_args=()
    compiler=$(grep -o '"command": *"[^ "]*' "$db" | head -n 1 | sed 's/.*"//')
    case $compiler in
        *mingw32*)
            compiler=$(grep -o '"command": *"[^"]*' "$db" | grep -o '[^ "]*mingw32-g++[^ ]*' | head -n 1)
            mapfile -t target_args < <(echo --extra-arg=--target=x86_64-w64-mingw32
                                       header_args_of "$compiler") ;;
    esac
    echo "clang-tidy: ${#sources[@]} files of $build"

    # clang-tidy counts the warnings it hid in system headers on stderr; only findings matter.
    set +e
    printf '%s\0' "${sources[@]}" |
        xargs -0 -n 1 -P "$(nproc)" clang-tidy -p "$build" --quiet --warnings-as-errors='*' \
            "${target_args[@]}" \
            --header-filter="^$root/(port|modem|platform|app|res|programs)/" 2>&1 |
        grep -v -E '^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$'
    local status=${PIPESTATUS[1]}
    set -e
    return "$status"
}

failed=0
for build in "$@"; do
    check_build "$build" || failed=1
done
if [ "$failed" -ne 0 ]; then
    echo "clang-tidy: findings above" >&2
    exit 1
fi
echo "clang-tidy: no findings"
