#!/usr/bin/env bash
# Installs the Debian packages listed in the given package lists that are not installed yet.
# A name like libudev-dev:arm64 asks for another architecture, which dpkg is told of first.
# As root it runs apt-get; otherwise it names the missing packages, prints the one command
# that installs them, and fails.
set -euo pipefail

wanted=$(cat "$@" | sed 's/#.*//' | tr -s ' \t\n' '\n' | sed '/^$/d' | sort -u)
missing=()
for pkg in $wanted; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# The architectures of the missing packages that dpkg does not know yet.
known=" $(dpkg --print-architecture) $(dpkg --print-foreign-architectures | tr '\n' ' ') "
new_architectures=()
for arch in $(printf '%s\n' "${missing[@]}" | sed -n 's/^[^:]*:\(.*\)$/\1/p' | sort -u); do
    case $known in
        *" $arch "*) ;;
        *) new_architectures+=("$arch") ;;
    esac
done

if [ "$(id -u)" -ne 0 ]; then
    command=
    for arch in "${new_architectures[@]}"; do
        command+="sudo dpkg --add-architecture $arch && "
    done
    [ ${#new_architectures[@]} -eq 0 ] || command+="sudo apt-get update && "
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with:" >&2
    echo "  ${command}sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
for arch in "${new_architectures[@]}"; do
    echo "Adding the architecture $arch"
    dpkg --add-architecture "$arch"
done
echo "Installing: ${missing[*]}"
apt-get update -q
apt-get install -y -q "${missing[@]}"
